// Kalidrome: the stand-in PC comes up, the angle tables are filled, and the driver runs.
#include "app/driver.h"
#include "platform/frontends/startup.h"
#include "transform/angle_tables.h"

int main() {
    platform::StartPC();
    transform::InitAngleTables();
    app::RunDemo();
    return 0;
}
