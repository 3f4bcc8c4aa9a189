// What a host does to a plug-in while notes play, for the real-time check:
// on a user-interface thread of its own it selects another program every so
// often and calls effIdle, and between blocks on the audio thread it sweeps
// host parameters (setParameter), as automation does.
//
// Threads: construct, start, afterBlock, stop and the destructor on the
// render thread; the changes thread only calls the plug-in's dispatcher
// (effSetProgram, effIdle) through the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tools/render/PluginHost.h"

namespace vsthost {

struct HostChangeOptions {
    bool enabled = false;
    // Audio time between program changes.
    double programSeconds = 1.0;
    // Host parameters swept between blocks (each one a triangle from 0 to 1
    // with a period of its own), and how many more to pick at random.
    std::vector<int> automated;
    int randomParameters = 0;
    std::uint32_t seed = 1;
    // Blocks between two writes of the same parameter.
    int blocksPerWrite = 2;
};

// Parses "3,8,20-23" into indexes; false for bad text.
bool parseIndexList(const std::string& text, std::vector<int>& indexes);

class HostChanges {
public:
    HostChanges(PluginHost& host, const HostChangeOptions& options);
    ~HostChanges();
    HostChanges(const HostChanges&) = delete;
    HostChanges& operator=(const HostChanges&) = delete;

    // Starts the user-interface thread.
    void start();
    // After each rendered block (render thread): the parameter writes due.
    void afterBlock(std::int64_t framesDone);
    // Stops and joins the user-interface thread.
    void stop();

    const std::vector<int>& parameters() const { return parameters_; }
    int programChanges() const { return programChanges_.load(); }
    std::int64_t parameterWrites() const { return parameterWrites_; }

private:
    void userInterfaceLoop();

    PluginHost& host_;
    HostChangeOptions options_;
    std::vector<int> parameters_;
    std::vector<double> periods_;  // seconds, per parameter
    std::int64_t blocks_ = 0;
    std::int64_t parameterWrites_ = 0;
    std::atomic<std::int64_t> framesDone_{0};
    std::atomic<bool> running_{false};
    std::atomic<int> programChanges_{0};
    std::thread thread_;
};

}  // namespace vsthost
