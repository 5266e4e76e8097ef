#pragma once

#include <QVariant>

// How the results panel's tables show a cell: figures to the right, words to the left, and a
// failing row in red. An invalid value for any other role.
QVariant CellStyle(int nRole, bool bWords, bool bFailed);
