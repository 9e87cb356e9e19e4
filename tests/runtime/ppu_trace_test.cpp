// PPU event trace: record formats, record order within a frame, and the frame window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ppu_test_machine.h"

namespace {

// Gives the machine a trace file and restores the process-wide window afterwards.
struct traced_machine : ppu_test_machine {
    // These initialisers run before the constructor body, so the window is saved before
    // line-by-line setup clears the flag.
    bool saved_set = gb_ppu_trace_window_set;
    uint64_t saved_first = gb_ppu_trace_first_frame, saved_last = gb_ppu_trace_last_frame;
    traced_machine() {
        ctx.ppu_trace = std::tmpfile();
        // With the flag off no frame is filtered out; a test that wants a window sets one after
        // construction.
        gb_ppu_trace_window_set = false;
    }
    ~traced_machine() {
        std::fclose(ctx.ppu_trace);
        gb_ppu_trace_window_set = saved_set;
        gb_ppu_trace_first_frame = saved_first;
        gb_ppu_trace_last_frame = saved_last;
    }
    // Flushing hands buffered records to the file, and rewinding makes the read start at the first
    // one. Reading on to end of file leaves the stream ready to be written again. Each string
    // keeps its newline, so the expected texts end in one too.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::fflush(ctx.ppu_trace);
        std::rewind(ctx.ppu_trace);
        char buf[512];
        while (std::fgets(buf, sizeof buf, ctx.ppu_trace))
            out.emplace_back(buf);
        return out;
    }
    // Closing a temporary file deletes it, so the next records land in an empty one, which the
    // destructor closes in turn.
    void clear() {
        std::fclose(ctx.ppu_trace);
        ctx.ppu_trace = std::tmpfile();
    }
};

bool starts(const std::string &s, const char *prefix) {
    // A search backwards from position 0 can match only at index 0, which makes this a prefix
    // test.
    return s.rfind(prefix, 0) == 0;
}

TEST(PpuTrace, RecordFormats) {
    traced_machine m;
    // Records number the frame in progress, one more than this count: 6 here prints as frame=7.
    m.ctx.frames = 6;
    m.ctx.frame_cycles = 1234;
    m.ctx.pc = 0x4567;
    m.ctx.rom_bank = 3;
    m.ctx.sp = 0xDFF0;
    m.start_frame();
    m.write(REG_LYC, 0); // LY = LYC: the LYC source becomes active
    // Enabling the source while LY = LYC raises the line from 0 to 1, and that edge requests the
    // interrupt: IF goes from 00 to 02. The check and request records come before the record of
    // the write that caused them.
    m.write(REG_STAT, STAT_LYC_IRQ);
    // The record takes pc and sp from these arguments, not from the context: it shows 0150, not
    // 4567. Its bank is 0 although rom_bank is 3, as fits an address below 4000.
    gb_trace_irq_service(&m.ctx, "STAT", 0x48, 0xE2, 0x02, 0x02, 0x0150, 0xDFF0);
    const std::vector<std::string> l = m.lines();
    // Stops the test before the indexing below could run past the end; further records are
    // allowed.
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[0],
              "[STAT-CHECK] frame=7 cyc=1234 pc=4567 bank=3 ly=0 mode=2 stat=86 if=00 ie=00 reason=lyc-write "
              "state=C enable=0 active=0 prev=0 line=0\n");
    EXPECT_EQ(l[1], "[PPU-WRITE] frame=7 cyc=1234 ly=0 mode=2 addr=FF45 old=00 new=00\n");
    EXPECT_EQ(
        l[2],
        "[STAT-CHECK] frame=7 cyc=1234 pc=4567 bank=3 ly=0 mode=2 stat=46 if=00 ie=00 reason=stat-write "
        "state=C enable=8 active=8 prev=0 line=1\n");
    EXPECT_EQ(l[3],
              "[STAT-REQ] frame=7 cyc=1234 pc=4567 bank=3 ly=0 mode=2 stat=46 reason=stat-write active=8 "
              "if_before=00 if_after=02\n");
    EXPECT_EQ(l[4], "[PPU-WRITE] frame=7 cyc=1234 ly=0 mode=2 addr=FF41 old=86 new=C6\n");
    EXPECT_EQ(l[5],
              "[IRQ-SVC] frame=7 cyc=1234 pc=0150 bank=0 sp=DFF0 vec=0048 name=STAT bit=02 if_before=E2 "
              "ie=02\n");
}

TEST(PpuTrace, FrameOpensWithOamSnapshotBeforeTheFirstLine) {
    traced_machine m;
    // Filling the last of the 40 entries shows that the dump reaches the end of OAM and keeps the
    // order y, x, tile, flags.
    m.sprite(39, 0x10, 0x20, 0x30, 0x40);
    m.start_frame();
    m.run_frame();
    const std::vector<std::string> l = m.lines();
    // The size of the list stands for "not found", so only the first match of each kind is stored.
    size_t snapshot = l.size(), first_line = l.size();
    int line_records = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        if (starts(l[i], "[OAM-SNAPSHOT]") && snapshot == l.size())
            snapshot = i;
        if (starts(l[i], "[PPU-LINE]")) {
            if (first_line == l.size())
                first_line = i;
            ++line_records;
        }
    }
    EXPECT_EQ(line_records, 144);
    ASSERT_LT(snapshot, l.size());
    // The header is at s and entry i at s + 1 + i, so entry 39 is at s + 40 and the line record at
    // s + 41.
    EXPECT_EQ(first_line, snapshot + 41) << "snapshot, 40 [OAM] lines, then the line record";
    EXPECT_TRUE(
        starts(l[snapshot], "[OAM-SNAPSHOT] frame=1 cyc=0 pc=0000 bank=0 ly=0 mode=3 reason=scanline-0\n"))
        << l[snapshot];
    EXPECT_EQ(l[snapshot + 1], "[OAM] frame=1 idx=00 y=00 x=00 tile=00 flags=00\n");
    EXPECT_EQ(l[snapshot + 40], "[OAM] frame=1 idx=39 y=10 x=20 tile=30 flags=40\n");
    EXPECT_EQ(l[first_line],
              "[PPU-LINE] frame=1 cyc=0 ly=0 mode=3 lcdc=91 stat=87 scx=0 scy=0 wx=0 wy=0 bgp=FC "
              "obp0=FF obp1=FF window_line=0 window_triggered=0\n");
}

TEST(PpuTrace, FrameWindow) {
    struct row {
        bool set;
        uint64_t first, last;
        std::vector<uint64_t> traced; // among frames 1-6
    };
    const row rows[] = {
        {false, 0, 0, {1, 2, 3, 4, 5, 6}}, // unset: every frame
        {true, 3, 3, {3}},                 // "3"
        {true, 2, 4, {2, 3, 4}},           // "2-4"
        {true, 0, 2, {1, 2}},              // "0-2"
        {true, 0, 0, {1, 2, 3, 4, 5, 6}},  // "0": no limit
        {true, 5, 0, {}},                  // "5-": nothing
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.first << "-" << r.last);
        // A new machine for each row puts the window back at the end of every pass.
        traced_machine m;
        gb_ppu_trace_window_set = r.set;
        gb_ppu_trace_first_frame = r.first;
        gb_ppu_trace_last_frame = r.last;
        std::vector<uint64_t> traced;
        for (uint64_t frames = 0; frames < 6; ++frames) {
            m.ctx.frames = frames;
            // Without this, records of an earlier traced frame would make every later frame look
            // traced.
            m.clear();
            // One register write is enough to leave a record if the frame is inside the window.
            // For "2-4", counts 1, 2 and 3 leave one, giving frames 2, 3 and 4.
            m.write(REG_SCX, 1);
            if (!m.lines().empty())
                traced.push_back(frames + 1);
        }
        EXPECT_EQ(traced, r.traced);
    }
}

} // namespace
