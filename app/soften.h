// The soften filter: four-neighbour averaging of the whole picture, in place.
#pragma once

#include "app/pixel_rectangle.h"

#include <cstddef>

namespace app {

// The run of back-buffer offsets that is softened: from the first pixel of row 1 up to, but not
// including, the last pixel of row 198. Rows 0 and 199 and offset 63679 are never changed.
constexpr size_t SoftenBegin = 320;
constexpr size_t SoftenEnd = 63679;

// Every pixel of the run becomes the sum of its four neighbours, shifted right by 2; its own value
// takes no part. The pass runs in buffer order in place, so the neighbours above and to the left
// are already softened, and rows are not treated separately: column 0 takes the last pixel of the
// row above as its left neighbour, column 319 the first pixel of the row below as its right.
// Takes the fastest code path of raster::ActiveCpuPath(); every path gives the same bytes.
void Soften();

// Soften of a picture that was all 0 before a face pass drew into area (as every frame's picture
// is, since the last frame ended with ClearBuffer): the same bytes as Soften, but only the pixels
// near the area are visited, as no other can become non-zero.
void SoftenDrawn(PixelRectangle area);

// The filter exactly as defined, one pixel after another with four reads and one store each: the
// reference every faster form of Soften is checked and measured against. Built only into
// kalidrome_app_reference, which tests and benchmarks link and no program does.
void SoftenReference();

} // namespace app
