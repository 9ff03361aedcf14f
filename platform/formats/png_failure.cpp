// libpng's errors and warnings, for the PNG writer and anything else that drives libpng.
#include "platform/formats/png_failure.h"

#include <cstdio>

namespace platform {

void OnPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->Message, sizeof failure->Message, "%s", message);
    std::longjmp(failure->Jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

} // namespace platform
