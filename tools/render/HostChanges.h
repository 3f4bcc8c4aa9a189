// What a host does to a plug-in while notes play, for the real-time check
// and the thread-sanitizer run: on a user-interface thread of its own it
// selects another program every so often and calls effIdle, and between
// blocks on the audio thread it sweeps host parameters (setParameter), as
// automation does. On request the user-interface thread also saves and
// loads the plug-in's state, saves it alone often (as autosave and undo
// do), reads names and displays, and opens, idles and closes the editor
// (without a parent window: the editor draws into a window that shows
// nothing) as a busy host does, and an automation thread of its own sweeps
// the same parameters at the same time as the audio thread.
//
// The render thread waits between blocks (outside the plug-in) while the
// other threads lag behind the audio, so that the changes land where they
// are due in the music whatever the machine's speed; never long, though, as
// a host's audio thread does not stop for its user interface (see
// afterBlock).
//
// Threads: construct, start, afterBlock, stop and the destructor on the
// render thread; the user-interface thread calls the plug-in's dispatcher
// (programs, idle, chunks, names) and getParameter through the host; the
// automation thread calls setParameter only.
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
    // The user-interface thread also saves and loads the whole state and the
    // current program (effGetChunk, effSetChunk), saves the whole state
    // alone, reads program names, parameter names, displays and values, and
    // opens and closes the editor, idling it while open.
    bool busyUserInterface = false;
    // A thread of its own sweeps the parameters too, without pause.
    bool automationThread = false;
};

// The highest parameter index an option of the tool names.
constexpr int kMaxParameterIndex = 1'000'000;

// Parses "3,8,20-23" into indexes of 0 to kMaxParameterIndex; false for bad
// text.
bool parseIndexList(const std::string& text, std::vector<int>& indexes);

class HostChanges {
public:
    HostChanges(PluginHost& host, const HostChangeOptions& options);
    ~HostChanges();
    HostChanges(const HostChanges&) = delete;
    HostChanges& operator=(const HostChanges&) = delete;

    // Starts the user-interface thread (and the automation thread).
    void start();
    // After each rendered block (render thread): waits while the other
    // threads lag behind, for a short while at most (kLeadWaitLimitMs), then
    // makes the parameter writes due.
    void afterBlock(std::int64_t framesDone);
    // The longest afterBlock waits for the other threads, in milliseconds.
    static constexpr int kLeadWaitLimitMs = 50;
    // Stops and joins the threads.
    void stop();

    const std::vector<int>& parameters() const { return parameters_; }
    int programChanges() const { return programChanges_.load(); }
    std::int64_t parameterWrites() const { return parameterWrites_; }
    std::int64_t automationWrites() const { return automationWrites_.load(); }
    int stateRoundTrips() const { return stateRoundTrips_.load(); }
    int stateSaves() const { return stateSaves_.load(); }
    int editorOpenings() const { return editorOpenings_.load(); }
    std::int64_t nameReads() const { return nameReads_.load(); }

private:
    void userInterfaceLoop();
    // One turn of the busy user-interface side: program names, parameter
    // names, displays and values.
    void busyTurn(std::int64_t turn);
    // Saves the whole state or the current program (in turn) and loads it back.
    void stateRoundTrip();
    // Opens the editor when it is closed and closes it when it is open.
    void toggleEditor();
    void automationLoop();
    float sweepValue(std::size_t k, double seconds, double shift) const;

    PluginHost& host_;
    HostChangeOptions options_;
    std::vector<int> parameters_;
    std::vector<double> periods_;  // seconds, per parameter
    std::int64_t blocks_ = 0;
    std::int64_t parameterWrites_ = 0;
    std::atomic<std::int64_t> framesDone_{0};
    // The audio position at the start of the threads' last turns.
    std::atomic<std::int64_t> userInterfaceFrames_{0};
    std::atomic<std::int64_t> automationFrames_{0};
    std::atomic<bool> running_{false};
    std::atomic<int> programChanges_{0};
    std::atomic<std::int64_t> automationWrites_{0};
    std::atomic<int> stateRoundTrips_{0};
    std::atomic<int> stateSaves_{0};
    std::atomic<int> editorOpenings_{0};
    bool editorOpen_ = false;  // the user-interface thread only
    std::atomic<std::int64_t> nameReads_{0};
    std::thread thread_;
    std::thread automation_;
};

}  // namespace vsthost
