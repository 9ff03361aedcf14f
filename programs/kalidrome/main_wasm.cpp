// Kalidrome on a web page: the demo on the browser frontend, with the page's settings.
#include "app/start_and_run.h"
#include "platform/frontends/browser/browser.h"

int main() {
    app::StartAndRunDemo(platform::InstallBrowserFrontend);
    return 0;
}
