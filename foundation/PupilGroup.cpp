/*
 * Fills the caller's record from the current row by column name, so a list's statement must supply
 * these six names, in any order.
 */
#include "foundation/PupilGroup.h"

#include "foundation/db/Query.h"

namespace bokla {

void cpReadPupilGroup(const db::Query& q, TPupilGroupRec& rec) {
    rec.grade_id = q.str(QStringLiteral("grade_id"));
    rec.grade_name = q.str(QStringLiteral("grade_name"));
    rec.class_id = q.str(QStringLiteral("class_id"));
    rec.class_name = q.str(QStringLiteral("class_name"));
    rec.spclass_id = q.str(QStringLiteral("spclass_id"));
    rec.spclass_name = q.str(QStringLiteral("spclass_name"));
}

}  // namespace bokla
