// zarvel-bankgen: writes the factory bank "Ambient Sounds" as multi FXP files.
//
//   zarvel-bankgen <folder>     write every multi of the bank into the folder
//   zarvel-bankgen --dump       list one layer block's rows of the host parameter
//                               map: range, default value and list entries
//
// The settings store points into a temporary folder unless
// ZARVEL_SETTINGS_DIR is set, so a run never touches the user's settings.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

#include "tools/bankgen/BankGen.h"

namespace {

std::string sandboxSettings() {
    if (std::getenv("ZARVEL_SETTINGS_DIR")) return {};
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvel-bankgen-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    setenv("ZARVEL_SETTINGS_DIR", (pattern + "/user").c_str(), 1);
    setenv("ZARVEL_MACHINE_SETTINGS_DIR", (pattern + "/machine").c_str(), 1);
    return pattern;
}

// Every multi of the bank into the folder, made when missing. Files of the
// same names are replaced, each only once its new file is complete.
int writeBank(const std::string& folder) {
    std::error_code error;
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error)) {
        std::cerr << "zarvel-bankgen: " << folder << " is not a folder; give the folder to write the bank into\n";
        return 2;
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "zarvel-bankgen: cannot make the folder " << folder << ": " << error.message() << "\n";
        return 1;
    }
    int status = 0;
    for (const bankgen::Multi& multi : bankgen::ambientSounds())
        if (!bankgen::writeMulti(multi, folder, std::cout, std::cerr)) status = 1;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::cerr << "usage: zarvel-bankgen <folder> | --dump\n";
        return 2;
    }
    const std::string sandbox = sandboxSettings();
    int status = 0;
    try {
        if (std::string(argv[1]) == "--dump") {
            bankgen::dumpParameters(std::cout);
        } else {
            status = writeBank(argv[1]);
        }
    } catch (const std::exception& e) {
        std::cerr << "zarvel-bankgen: " << e.what() << "\n";
        status = 1;
    }
    if (!sandbox.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(sandbox, ignored);
    }
    return status;
}
