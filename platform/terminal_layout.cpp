// Fitting the picture to the terminal at the monitor's 4:3 shape.
#include "platform/terminal_layout.h"

namespace platform {

CellRectangle FitPicture(int terminalColumns, int terminalRows) {
    if (terminalColumns <= 0 || terminalRows <= 0) {
        return {};
    }
    // Columns : 2 * Rows = 4 : 3 makes Rows = 3/8 Columns. The whole width with the rows it calls
    // for (rounded), when the terminal has that many; otherwise the whole height with the columns
    // it calls for (rounded), which then always fit.
    int columns = terminalColumns;
    int rows = (3 * terminalColumns + 4) / 8;
    if (rows > terminalRows) {
        rows = terminalRows;
        columns = (16 * rows + 3) / 6;
    }
    if (rows == 0) {
        return {};
    }
    return {(terminalColumns - columns) / 2, (terminalRows - rows) / 2, columns, rows};
}

} // namespace platform
