// A frontend for unit tests: a clock the test sets and a keyboard that never has a key.
#include "tests/support/fake_frontend.h"

#include <memory>

namespace support {

FakeFrontend& InstallFakeFrontend() {
    auto frontend = std::make_unique<FakeFrontend>();
    FakeFrontend& installed = *frontend;
    platform::InstallFrontend(std::move(frontend));
    return installed;
}

} // namespace support
