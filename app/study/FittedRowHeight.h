#pragma once

// The height of a static row whose text label wraps: the standard row height,
// or more where the text needs more lines at the table's width.

class TableView;
class TableViewCell;

double fittedRowHeight(const TableView& tableView, TableViewCell& cell);
