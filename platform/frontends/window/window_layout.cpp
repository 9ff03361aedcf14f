// Laying the 320x200 picture out in the window: fitted, sharp or in whole multiples.
#include "platform/frontends/window/window_layout.h"

#include "platform/pc/screen.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// The picture's shape on screen, width : height.
struct Shape {
    int Across;
    int Down;
};

Shape ShapeOf(PixelShape aspect) {
    // A VGA monitor shows the 320x200 mode on a 4:3 tube, so each pixel is 1.2 times as tall as
    // it is wide; square pixels keep the mode's own 8:5.
    return aspect == PixelShape::Vga ? Shape{4, 3} : Shape{ScreenWidth, ScreenHeight};
}

WindowArea Centred(int width, int height, int areaWidth, int areaHeight) {
    return {(width - areaWidth) / 2, (height - areaHeight) / 2, areaWidth, areaHeight};
}

int CeilDiv(int a, int b) {
    return (a + b - 1) / b;
}

// The whole multiples (across, down) that fit and come closest to the pixel's shape.
bool ChooseMultiples(int width, int height, PixelShape aspect, int& across, int& down) {
    const int maxAcross = width / ScreenWidth;
    const int maxDown = height / ScreenHeight;
    if (maxAcross < 1 || maxDown < 1) {
        return false;
    }
    if (aspect == PixelShape::Square) {
        across = down = std::min(maxAcross, maxDown);
        return true;
    }
    // The VGA pixel is 6 tall for 5 wide; closeness is measured as a ratio, so 4x5 and 6x5 are
    // equally far from it on either side.
    constexpr double Tall = 6.0 / 5.0;
    double best = 0;
    across = down = 0;
    for (int a = 1; a <= maxAcross; ++a) {
        for (int d = 1; d <= maxDown; ++d) {
            const double off = std::abs(std::log(static_cast<double>(d) / a / Tall));
            if (across == 0 || off < best - 1e-12 ||
                (std::abs(off - best) <= 1e-12 && a * d > across * down)) {
                best = off;
                across = a;
                down = d;
            }
        }
    }
    return true;
}

} // namespace

WindowArea FitPicture(int width, int height, PixelShape aspect) {
    const Shape shape = ShapeOf(aspect);
    int areaWidth = width;
    int areaHeight = height;
    if (width * shape.Down >= height * shape.Across) {
        areaWidth = std::min(width, (height * shape.Across + shape.Down / 2) / shape.Down);
    } else {
        areaHeight = std::min(height, (width * shape.Down + shape.Across / 2) / shape.Across);
    }
    return Centred(width, height, areaWidth, areaHeight);
}

WindowPicture PlacePicture(int width, int height, Scaling scale, PixelShape aspect) {
    WindowPicture picture;
    picture.Target = FitPicture(width, height, aspect);
    if (scale == Scaling::Sharp) {
        picture.ScaleX = std::max(1, CeilDiv(picture.Target.Width, ScreenWidth));
        picture.ScaleY = std::max(1, CeilDiv(picture.Target.Height, ScreenHeight));
    } else if (scale == Scaling::Integer) {
        int across = 0;
        int down = 0;
        if (ChooseMultiples(width, height, aspect, across, down)) {
            picture.Target = Centred(width, height, across * ScreenWidth, down * ScreenHeight);
            picture.ScaleX = across;
            picture.ScaleY = down;
        }
    }
    return picture;
}

} // namespace platform
