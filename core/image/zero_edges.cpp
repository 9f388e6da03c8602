// KWO_zero_edges: clears the outer elements of an array, to a given width
// along every dimension.
#include <cstring>
#include <initializer_list>

#include "image/image_int.h"
#include "kwo/image.h"

extern "C" void KWO_zero_edges(KWO_ARRAY *arr, int width) {
  if (width <= 0) return;
  for (int d = 0; d < arr->n_dim; d++)
    if (arr->dim[d] < width) KWO_Message(KWO_M_MEDIAN_WIDBAD, MSG_LONGJMP, "zero_edges");
  const KWO_MEMINT esz = arr->elt_len;
  if (esz != 1 && esz != 2 && esz != 4 && esz != 8)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Un-anticipated type in zero_edge().");
  char *data = reinterpret_cast<char *>(arr->data);
  KWO_MEMINT stride = 1;
  for (int d = 0; d < arr->n_dim; d++) {
    const KWO_MEMINT n = arr->dim[d];
    const KWO_MEMINT slab = arr->n_elts / n;  // elements with one index along d
    for (int j = 0; j < width; j++) {
      for (KWO_MEMINT pos : {static_cast<KWO_MEMINT>(j), n - 1 - j}) {
        // The slab: lower dimensions form runs of `stride` elements, one run
        // per index of the higher dimensions.
        for (KWO_MEMINT r = 0; r < slab / stride; r++)
          std::memset(data + ((r * n + pos) * stride) * esz, 0, static_cast<size_t>(stride * esz));
      }
    }
    stride *= n;
  }
}
