// Refers to every function that the public headers declare, so that the
// compiler itself spells their linkage names: the undefined symbols of this
// object are the names under which the library must export its API.

#include <new>

#include "WendlePluginInterface.h"
#include "morvanewizard.h"
#include "nrutil.h"
#include "stat.h"

#define REF(f) reinterpret_cast<const void*>(&f)

extern const void* const morvaneApiRefs[];
const void* const morvaneApiRefs[] = {
    // nrutil.h
    reinterpret_cast<const void*>(static_cast<void (*)(char*)>(&nrerror)),
    reinterpret_cast<const void*>(static_cast<void (*)(const char*)>(&nrerror)), REF(vector),
    REF(ivector), REF(cvector), REF(lvector), REF(dvector), REF(matrix), REF(dmatrix), REF(imatrix),
    REF(submatrix), REF(convert_matrix), REF(f3tensor), REF(c3tensor), REF(free_vector),
    REF(free_ivector), REF(free_cvector), REF(free_lvector), REF(free_dvector), REF(free_matrix),
    REF(free_dmatrix), REF(free_imatrix), REF(free_submatrix), REF(free_convert_matrix),
    REF(free_f3tensor), REF(free_c3tensor),
    // stat.h
    REF(matrix_matrix_mult), REF(transposematrix_matrix_mult), REF(fast_matrix_matrix_mult),
    REF(matrix_vector_mult), REF(vector_vector_mult), REF(matrix_transpose), REF(copy_matrix),
    REF(diagmatrix_matrix_mult), REF(pythag), REF(svdcmp), REF(svbksb), REF(svdvar), REF(svdfit),
    REF(fpoly), REF(getInverseMatrixUsingSVD), REF(gaussj), REF(covsrt), REF(jacobi), REF(eigsrt),
    REF(mrqcof), REF(mrqmin), REF(fgauss), REF(fit), REF(regr_inc), REF(gammln), REF(gser),
    REF(gcf), REF(gammq), REF(betacf), REF(betai), REF(erfcc), REF(probks), REF(t_to_p),
    REF(p_to_t), REF(F_to_p), REF(p_to_F), REF(r_to_p), REF(p_to_r), REF(p_to_z), REF(avevar),
    REF(ttest), REF(tutest), REF(kstwo), REF(pearsn), REF(pearsn_prob), REF(pearsn_inc), REF(crank),
    REF(spear), REF(sort), REF(sort2), REF(hpsort), REF(select), REF(select_ushort), REF(ran1),
    REF(gasdev), REF(four1), REF(realft), REF(fourn), REF(rlft3),
    // WendlePluginInterface.h, morvanewizard.h
    REF(InitOrnAccess), REF(checkVersionGreaterEqualVersion), REF(getPluginName),
    REF(getPluginDescription), REF(getAuthor), REF(getHelpFile), REF(getPluginVersion),
    REF(getGUIScript), REF(createPlugin)};

// The plugin class's members, called directly (not through the vtable) so
// that each is named: constructor, execute, initPlugin, destructor. Placement
// new keeps the allocation functions out of the list.
void morvaneApiMemberRefs() {
  alignas(morvane) static unsigned char storage[sizeof(morvane)];
  morvane* plugin = new (storage) morvane;
  plugin->morvane::execute();
  plugin->morvane::initPlugin();
  plugin->morvane::~morvane();
}
