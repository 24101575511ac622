/*
 * Builds the key in one pass over the name, case-folding ordinary characters and rewriting each
 * digit run.
 */
#include "core/natural_order.h"

#include <algorithm>

QString NaturalSortKey(const QString& name) {
    QString key;
    key.reserve(name.size() + 8);
    for (qsizetype i = 0; i < name.size();) {
        if (name[i].isDigit()) {
            qsizetype end = i;
            while (end < name.size() && name[end].isDigit()) ++end;
            qsizetype start = i;
            while (start + 1 < end && name[start] == '0') ++start;
            // A marker of 0x1 plus the digit count sorts shorter numbers first: "0042" becomes 0x3
            // then "42"; runs of 31 or more digits share marker 0x20.
            key += QChar(char16_t(0x1 + std::min<qsizetype>(end - start, 0x1F)));
            key += QStringView(name).mid(start, end - start);
            i = end;
        } else {
            key += name[i].toCaseFolded();
            ++i;
        }
    }
    return key;
}
