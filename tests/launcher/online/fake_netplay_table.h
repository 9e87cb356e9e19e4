// A netplay table of our own for tests: it plays the service's part with a scripted room, lobby list and
// chat, and counts every call so a test can tell that nothing was called.
#pragma once

#include <string>
#include <vector>

#include "netplay.h"

struct FakeNetplayTable {
    ZephraLauncherCNetplay table{};
    int calls = 0;
    std::string status;
    int clears = 0;
    int relay = -1; // -1: no relay_flag entry
    const char *last_error_text = nullptr;
    std::vector<ZephraLauncherCNetplayLobby> lobbies;
    std::vector<ZephraLauncherCNetplayMember> members;
    std::vector<ZephraLauncherCNetplayChatLine> chat;
    std::vector<std::string> sent;
    bool host = false, connected = true, in_room = false;
    int max_seats = 0;
    int session_valid = 0;
    int acknowledged = 0;
    int delay_sent = -1, prediction_sent = -1;
    int start_result = 0;
    int polls = 0;
    void (*on_poll)(FakeNetplayTable *) = nullptr;
    // Seat requests as "move 1>2", "take 3", "swap 0", "kick 1", in call order; refused ones still listed.
    std::vector<std::string> seat_requests;
    int refuse_seat_requests = 0;
    int host_spectate = 0;
    std::vector<ZephraLauncherCNetplayQueue> queues;
    std::string joined_queue;
    int automatch = 0; // automatch_state
    ZephraLauncherCNetplayMatchOffer offer{};
    std::vector<int> offer_answers;

    FakeNetplayTable();
};
