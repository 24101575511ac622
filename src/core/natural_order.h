#pragma once
// The natural order of names, as the folder tree and the view sort them: digit runs compared as
// numbers, letters without case ("img2" before "IMG3" before "img10"). Pure; any thread.
#include <QString>

// A key whose plain comparison gives the natural order: letters case-folded, each run of digits
// as its length (leading zeros dropped) and then the digits.
QString NaturalSortKey(const QString& name);
