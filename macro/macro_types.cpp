/*
 * Hands out a static table of ids and its length; the numbers have gaps, such as 17950 and 17956,
 * so walk the array instead of counting upward.
 */
#include "macro/macro_types.h"

namespace macro {

const int* MacroErrorIds(int* count) {
    static const int ids[] = {
        17920, 17921, 17922, 17923, 17924, 17925, 17926, 17927, 17928, 17929, 17930, 17931, 17932,
        17933, 17934, 17935, 17936, 17937, 17938, 17939, 17940, 17941, 17942, 17943, 17944, 17945,
        17946, 17947, 17948, 17949, 17951, 17952, 17953, 17954, 17955, 17957, 18206, 18209, 18210,
        18211, 18246, 18263, 18306,
    };
    *count = static_cast<int>(sizeof ids / sizeof ids[0]);
    return ids;
}

}  // namespace macro
