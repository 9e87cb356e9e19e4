/*
 * Fills the netplay function table with lambdas that answer from the plain fields of the fake, so
 * a test scripts the service by setting fields and afterwards reads back what was asked of it.
 * Each entry gets the fake through self(), which raises the call counter before the entry does its
 * work. Seat requests are logged without moving a member, while join_lobby does put the fake in a
 * room. Entries left out here stay null from the table's initialiser, and a test may add or null
 * entries after construction.
 */
#include "fake_netplay_table.h"

#include <cstdio>
#include <cstring>

namespace {

// Each lambda calls this once and keeps the pointer if it needs more, since a second call would
// count one table call twice.
FakeNetplayTable *self(void *u) {
    FakeNetplayTable *f = static_cast<FakeNetplayTable *>(u);
    ++f->calls;
    return f;
}

} // namespace

FakeNetplayTable::FakeNetplayTable() {
    // The table holds this object's address, so the fake has to stay where it was built: a copy's
    // table would still point at the first object.
    table.user = this;
    // The pointer leads into the status string itself, so its text must be used before
    // clear_status empties it.
    table.status_code = [](void *u) -> const char * { return self(u)->status.c_str(); };
    table.clear_status = [](void *u) {
        FakeNetplayTable *f = self(u);
        ++f->clears;
        f->status.clear();
    };
    table.last_error = [](void *u) { return self(u)->last_error_text; };
    table.poll = [](void *u) {
        FakeNetplayTable *f = self(u);
        ++f->polls;
        // The count is raised before the hook runs, so the hook sees the number of its own poll
        // and can change the script from then on.
        if (f->on_poll)
            f->on_poll(f);
    };
    table.is_connected = [](void *u) { return self(u)->connected ? 1 : 0; };
    table.in_lobby = [](void *u) { return self(u)->in_room ? 1 : 0; };
    table.is_host = [](void *u) { return self(u)->host ? 1 : 0; };
    table.lobby_count = [](void *u) { return static_cast<int>(self(u)->lobbies.size()); };
    table.get_lobby = [](void *u, int i, ZephraLauncherCNetplayLobby *out) {
        FakeNetplayTable *f = self(u);
        // The range is checked while the index is still signed, since -1 cast to size_t would
        // become a huge number. Out of range, the caller's record is left as it was.
        if (i < 0 || i >= static_cast<int>(f->lobbies.size()))
            return 0;
        *out = f->lobbies[static_cast<size_t>(i)];
        return 1;
    };
    table.member_count = [](void *u) { return static_cast<int>(self(u)->members.size()); };
    table.get_member = [](void *u, int i, ZephraLauncherCNetplayMember *out) {
        FakeNetplayTable *f = self(u);
        if (i < 0 || i >= static_cast<int>(f->members.size()))
            return 0;
        *out = f->members[static_cast<size_t>(i)];
        return 1;
    };
    table.max_seats = [](void *u) { return self(u)->max_seats; };
    table.room_chat_count = [](void *u) { return static_cast<int>(self(u)->chat.size()); };
    table.room_chat_line = [](void *u, int i, ZephraLauncherCNetplayChatLine *out) {
        FakeNetplayTable *f = self(u);
        if (i < 0 || i >= static_cast<int>(f->chat.size()))
            return 0;
        *out = f->chat[static_cast<size_t>(i)];
        return 1;
    };
    table.room_chat_send = [](void *u, const char *text) {
        self(u)->sent.emplace_back(text);
        return 0;
    };
    table.get_session = [](void *u, ZephraLauncherCNetplaySession *out) {
        FakeNetplayTable *f = self(u);
        // The record is filled even when there is no session; the result and the valid field tell
        // the two apart.
        out->valid = f->session_valid;
        out->slot = 1;
        out->session_id = 0xC0FFEEu;
        return f->session_valid ? 1 : 0;
    };
    table.acknowledge_start = [](void *u) { ++self(u)->acknowledged; };
    table.set_input_delay = [](void *u, int d) { self(u)->delay_sent = d; };
    table.set_input_prediction = [](void *u, int p) { self(u)->prediction_sent = p; };
    table.start_match = [](void *u, ZephraLauncherCSettings *) { return self(u)->start_result; };
    table.move_member = [](void *u, int from, int to) {
        FakeNetplayTable *f = self(u);
        // Here 0 means accepted and anything else refused, the reverse of the getters, where 1 is
        // success.
        f->seat_requests.push_back("move " + std::to_string(from) + ">" + std::to_string(to));
        return f->refuse_seat_requests;
    };
    table.take_seat = [](void *u, int seat) {
        FakeNetplayTable *f = self(u);
        f->seat_requests.push_back("take " + std::to_string(seat));
        return f->refuse_seat_requests;
    };
    table.request_seat_swap = [](void *u, int seat) {
        FakeNetplayTable *f = self(u);
        f->seat_requests.push_back("swap " + std::to_string(seat));
        return f->refuse_seat_requests;
    };
    table.kick_member = [](void *u, int seat) {
        self(u)->seat_requests.push_back("kick " + std::to_string(seat));
    };
    table.host_may_spectate = [](void *u) { return self(u)->host_spectate; };
    table.automatch_queue_count = [](void *u) { return static_cast<int>(self(u)->queues.size()); };
    table.get_automatch_queue = [](void *u, int i, ZephraLauncherCNetplayQueue *out) {
        FakeNetplayTable *f = self(u);
        if (i < 0 || i >= static_cast<int>(f->queues.size()))
            return 0;
        *out = f->queues[static_cast<size_t>(i)];
        return 1;
    };
    table.join_automatch = [](void *u, const char *queue) {
        // A std::string can't be assigned a null pointer, so a null queue is stored as a visible
        // text.
        self(u)->joined_queue = queue ? queue : "(null)";
        return 0;
    };
    table.automatch_state = [](void *u) { return self(u)->automatch; };
    table.get_match_offer = [](void *u, ZephraLauncherCNetplayMatchOffer *out) {
        FakeNetplayTable *f = self(u);
        *out = f->offer;
        // An offer exists as soon as its opponent name is not empty.
        return f->offer.opponent[0] ? 1 : 0;
    };
    table.answer_match_offer = [](void *u, int accept) { self(u)->offer_answers.push_back(accept); };
    table.join_lobby = [](void *u, const ZephraLauncherCNetplayLobby *, const char *, const char *) {
        self(u)->in_room = true;
        return 0;
    };
}

void fake_add_member(FakeNetplayTable &f, int seat, const char *name, bool host, bool self_row, bool ready,
                     int latency, const char *country);
void fake_add_member(FakeNetplayTable &f, int seat, const char *name, bool host, bool self_row, bool ready,
                     int latency, const char *country) {
    // Zeroed first, so spectator, mod and card fields start at 0 and a test sets them through
    // members.back().
    ZephraLauncherCNetplayMember m{};
    m.seat = seat;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::snprintf(m.country, sizeof m.country, "%s", country);
    m.host = host;
    m.self = self_row;
    m.ready = ready;
    m.latency_ms = latency;
    f.members.push_back(m);
}
