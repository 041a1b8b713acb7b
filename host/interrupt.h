#ifndef ORN_HOST_INTERRUPT_H
#define ORN_HOST_INTERRUPT_H

// Ctrl-C (SIGINT) for the stand-in. The handler only records the signal: it
// sets a flag and makes a descriptor readable, which wakes a read that waits
// for input (LineReader in input.h). The program acts on it between steps, so
// the plugin is still destroyed as the real host would on closing.

namespace ornhost {

// Installs the handler. The first SIGINT is recorded; the handler is then
// reset, so a second one ends the process at once. Returns false, leaving
// SIGINT as it was, when it is ignored (as in a job a shell started in the
// background) or when the wake descriptor or the handler cannot be set up.
bool catchInterrupt();

// Whether a SIGINT has arrived since catchInterrupt().
bool interrupted();

// The descriptor that becomes readable on the first SIGINT, or -1.
int interruptDescriptor();

}  // namespace ornhost

#endif
