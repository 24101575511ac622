#pragma once
// The main window's grid as tests read it: the entries' names in view order.
#include <algorithm>
#include <string>
#include <vector>

#include "app/main_form.h"

namespace testsupport {

// The entries' names (file name part, "/" after folders) in view order.
inline std::vector<std::string> EntryNames(TForm1& form) {
    std::vector<std::string> names;
    TOvantaMView& view = *form.OvantaMView1();
    for (int i = 0; i < view.EntryCount(); ++i) {
        std::string name = view.EntryFileName(i);
        while (!name.empty() && name.back() == '/') name.pop_back();
        name = name.substr(name.rfind('/') + 1);
        names.push_back(name + (view.EntryKind(i) == 2 ? "/" : ""));
    }
    return names;
}

// The index of the entry of that name; -1 when there is none.
inline int EntryIndexOf(TForm1& form, const std::string& name) {
    const std::vector<std::string> names = EntryNames(form);
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : int(at - names.begin());
}

}  // namespace testsupport
