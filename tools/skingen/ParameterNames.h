// Value names of the plug-in's parameters, read from their definitions: the
// skin generator prints them on radio cells and button states.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace skin {

class ParameterNames {
public:
    // Creates and opens one plug-in object. Its settings are read from and
    // written to a scratch folder, never the user's.
    ParameterNames();
    ~ParameterNames();
    ParameterNames(const ParameterNames&) = delete;
    ParameterNames& operator=(const ParameterNames&) = delete;

    bool ready() const;
    // The display text of every value of map index mapIndex, minimum first
    // (a list parameter's names, otherwise its formatted numbers); empty when
    // the index owns no parameter.
    std::vector<std::string> valueNames(int mapIndex);
    // The host table's name of map index mapIndex, hidden entries included;
    // empty when the index has no entry.
    std::string entryName(int mapIndex);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace skin
