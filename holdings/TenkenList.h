#pragma once
// The inventory lists (checked, not checked, errors) and the missing register, from the
// report templates, ending in the preview.
#include <QString>
#include <functional>

class QWidget;

namespace bokla {

enum class TTenkenList { Checked, NotChecked, Errors, Missing };

// The template file of a list.
QString cfTenkenListTemplate(TTenkenList list);
// Fills a report of the list and returns its id; 0 when nothing was made: a template is
// missing (E/00012, E/00013), no row (I/00089), or step (row, total) answered false (cancel).
// The caller previews or writes it and releases it.
int cfTenkenListFill(QWidget* owner, TTenkenList list, const std::function<bool(int, int)>& step = {});
// The button's work: the wait dialog, the filled report in the preview, the report released.
void cpTenkenListShow(QWidget* owner, TTenkenList list);

}  // namespace bokla
