#include "app/study/FittedRowHeight.h"

#include <algorithm>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

double fittedRowHeight(const TableView& tableView, TableViewCell& cell) {
    const double standard = tableView.rowHeight() > 0 ? tableView.rowHeight() : 44;
    const double width = std::max(0.0, tableView.bounds().width() - 32);
    return std::max(standard, cell.textLabel()->sizeThatFits({width, 0}).height + 20);
}
