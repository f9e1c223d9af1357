/*
 * Returns the larger of the table's row height (44 when not positive) and the label's wrapped
 * height at the table width less 32, plus 20.
 */
#include "app/study/FittedRowHeight.h"

#include <algorithm>

#include "platform/ui/tables/TableView.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/Label.h"

double fittedRowHeight(const TableView& tableView, TableViewCell& cell) {
    const double standard = tableView.rowHeight() > 0 ? tableView.rowHeight() : 44;
    const double width = std::max(0.0, tableView.bounds().width() - 32);
    return std::max(standard, cell.textLabel()->sizeThatFits({width, 0}).height + 20);
}
