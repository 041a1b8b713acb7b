#ifndef MORVANE_FFT_TWIDDLE_HOOK_H
#define MORVANE_FFT_TWIDDLE_HOOK_H

namespace morvane_fft {

// When set, called between building a twiddle table and publishing it, with
// the table's kind (0 the passes, 1 realft's untangling), log2 length and sign:
// a test can publish the same table first and so make this build lose the
// exchange, the path concurrent first use takes. Read by tests only; not
// exported from the library.
__attribute__((visibility("hidden"))) extern void (*twiddlePublishHook)(int kind, int lg,
                                                                        int isign);

}  // namespace morvane_fft

#endif
