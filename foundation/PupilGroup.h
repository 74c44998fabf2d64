#pragma once
// The grade, class and special class of a pupil on a list, by which the lists group and
// print their rows.
#include <QString>

namespace bokla {

namespace db {
class Query;
}

struct TPupilGroupRec {
    QString grade_id, grade_name, class_id, class_name, spclass_id, spclass_name;
};

// Those six columns of the query's current row, each empty when NULL.
void cpReadPupilGroup(const db::Query& q, TPupilGroupRec& rec);

}  // namespace bokla
