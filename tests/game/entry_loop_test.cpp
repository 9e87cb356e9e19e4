// The builds' entry loop: routing by page and bank, the check of the OAM-DMA routine in high RAM, the
// miss path, and the accounting around each dispatch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "body_select.h"
#include "entry_loop.h"

namespace {

// Holds what the last dispatcher call received. Since table starts at -1 and count at 0, a test
// that clears it first can tell "never dispatched" from "dispatched to the wrong page" or
// "dispatched twice".
struct Call {
    int table = -1;  // page index 0x00-0x7F, 0xFF for the page-0xFF dispatcher
    uint16_t addr = 0;
    uint8_t bank = 0;
    int count = 0;
} g_call;

int g_hook_answer = 0;
int g_routine_reads = 0;  // reads of 0xFFA4-0xFFA9, the routine's bytes past its first instructions

// The page is fixed in each instantiation, so a call through the wrong table slot shows up in
// g_call.table even when the address and bank are right.
template <int Page>
void record(gb_context_t *, uint16_t addr, uint8_t bank) {
    g_call.table = Page;
    g_call.addr = addr;
    g_call.bank = bank;
    g_call.count++;
}

// Slots not assigned here keep their value-initialised state. The routing case for 0x0200 depends
// on that: page 0x02 is one of them and has to miss.
velkora_dispatchers_t make_dispatchers() {
    velkora_dispatchers_t d{};
    d.pages[0x01] = record<0x01>;
    d.pages[0x32] = record<0x32>;
    d.pages[0x40] = record<0x40>;
    d.pages[0x7F] = record<0x7F>;
    d.page_ff = record<0xFF>;
    return d;
}
const velkora_dispatchers_t kDispatchers = make_dispatchers();

// The window skips the first four bytes, 0xFFA0-0xFFA3, so a full comparison of ten bytes adds 6
// and one that stops at 0xFFA3 adds nothing.
void count_routine_reads(gb_context_t *, uint16_t addr) {
    if (addr >= 0xFFA4 && addr <= 0xFFA9)
        ++g_routine_reads;
}

class EntryLoop : public ::testing::Test {
  protected:
    // The routine is written only after the reset, and the observer is installed last, once the
    // counter is cleared, so set-up accesses are not counted.
    void SetUp() override {
        ctx = gb_create(nullptr);
        gb_reset(ctx, true);
        for (int i = 0; i < 10; ++i)
            gb_write8(ctx, static_cast<uint16_t>(0xFFA0 + i), kHramRoutine[i]);
        ctx->single_step = 1;
        g_call = {};
        g_hook_answer = 0;
        g_routine_reads = 0;
        game_read_observer = count_routine_reads;
    }
    // The observer is a global that outlives the fixture, so it is taken out before the context
    // goes.
    void TearDown() override {
        game_read_observer = nullptr;
        gb_destroy(ctx);
    }
    gb_context_t *ctx = nullptr;
};

}  // namespace

// This test program's game answers the dispatch hook as told.
int game_dispatch_hook(gb_context_t *, uint16_t) { return g_hook_answer; }

TEST_F(EntryLoop, RoutesEachAddressToItsDispatcherOrTheInterpreter) {
    struct Case {
        uint16_t addr;
        uint16_t rom_bank;
        int table;  // -1: interpreted (a miss)
        uint8_t bank;
    };
    // In the expected banks, addresses below 0x4000 and the routine's entries give 0 whatever
    // rom_bank holds, while the others give its low byte: 0x105 becomes 5. Inside the routine
    // 0xFFA0, 0xFFA2 and 0xFFA9 dispatch, but 0xFFA1 and 0xFFA8 miss.
    const Case cases[] = {
        {0xFFA0, 26, 0xFF, 0},    {0xFFA2, 26, 0xFF, 0},   {0xFFA9, 3, 0xFF, 0},   {0xFFA1, 26, -1, 0},
        {0xFFA8, 26, -1, 0},      {0xFF80, 4, -1, 0},      {0xFFFE, 4, -1, 0},     {0xFF00, 4, 0xFF, 4},
        {0xFF7F, 4, 0xFF, 4},     {0xFFFF, 4, 0xFF, 4},    {0x8000, 4, -1, 0},     {0xA000, 4, -1, 0},
        {0xC000, 4, -1, 0},       {0xFE00, 4, -1, 0},      {0x4000, 0x105, 0x40, 5}, {0x7FFF, 31, 0x7F, 31},
        {0x0150, 7, 0x01, 0},     {0x32AB, 9, 0x32, 0},    {0x0200, 7, -1, 0},
    };
    for (const Case &c : cases) {
        g_call = {};
        // Each case starts from a fresh reset, so the routine, single_step and the bank are set
        // again and no case depends on the one before it.
        gb_reset(ctx, true);
        for (int i = 0; i < 10; ++i)
            gb_write8(ctx, static_cast<uint16_t>(0xFFA0 + i), kHramRoutine[i]);
        ctx->single_step = 1;
        ctx->rom_bank = c.rom_bank;
        const uint64_t misses = ctx->total_misses;
        velkora_entry_loop(ctx, c.addr, kDispatchers);
        if (c.table < 0) {
            EXPECT_EQ(g_call.count, 0) << std::hex << c.addr;
            // Only growth is required here, since the interpreter may add more than one miss. A
            // dispatched case must add none.
            EXPECT_GT(ctx->total_misses, misses) << std::hex << c.addr;
        } else {
            EXPECT_EQ(g_call.table, c.table) << std::hex << c.addr;
            EXPECT_EQ(g_call.addr, c.addr);
            EXPECT_EQ(g_call.bank, c.bank) << std::hex << c.addr;
            EXPECT_EQ(ctx->total_misses, misses);
        }
    }
}

TEST_F(EntryLoop, ChangedRoutineBytesSendTheRoutineToTheInterpreter) {
    ctx->rom_bank = 26;
    gb_write8(ctx, 0xFFA3, 0x47);
    // Cleared after the write, so only reads made by the entry loop count.
    g_routine_reads = 0;
    velkora_entry_loop(ctx, 0xFFA0, kDispatchers);
    EXPECT_EQ(g_call.count, 0);
    EXPECT_GT(ctx->total_misses, 0u);
    EXPECT_EQ(g_routine_reads, 0) << "the check stops at the first byte that differs (0xFFA3)";
    gb_write8(ctx, 0xFFA3, kHramRoutine[3]);
    velkora_entry_loop(ctx, 0xFFA0, kDispatchers);
    // The counter was not cleared after the first run; the 6 holds because that run left it at 0.
    EXPECT_EQ(g_routine_reads, 6) << "with the routine in place all ten bytes are compared";
    EXPECT_EQ(g_call.table, 0xFF);

    g_routine_reads = 0;
    g_call = {};
    velkora_entry_loop(ctx, 0xFF80, kDispatchers);
    EXPECT_EQ(g_routine_reads, 0) << "other high-RAM addresses do not read the routine";
}

TEST_F(EntryLoop, AccountingAroundADispatch) {
    // Halted: only pc changes.
    ctx->halted = 1;
    // Both baselines are taken before the halted call, so the later "count + 1" also proves that
    // the halted call counted nothing.
    const uint64_t dispatches = ctx->dispatch_count;
    const uint64_t count = gb_instruction_count;
    velkora_entry_loop(ctx, 0x0150, kDispatchers);
    EXPECT_EQ(ctx->pc, 0x0150);
    EXPECT_EQ(g_call.count, 0);
    EXPECT_EQ(ctx->dispatch_count, dispatches);
    ctx->halted = 0;

    // A dispatch counts one instruction and is recorded with its bank.
    ctx->rom_bank = 0x105;
    velkora_entry_loop(ctx, 0x4000, kDispatchers);
    EXPECT_EQ(gb_instruction_count, count + 1);
    EXPECT_EQ(ctx->dispatch_count, dispatches + 1);
    // The history is a ring of 64 entries indexed by the dispatch count before the call: with 70
    // earlier dispatches the entry would be slot 6.
    EXPECT_EQ(ctx->history[dispatches % 64].addr, 0x4000);
    EXPECT_EQ(ctx->history[dispatches % 64].bank, 5);

    // The game's hook ran the address itself: nothing counted, recorded or run.
    g_hook_answer = 1;
    g_call = {};
    velkora_entry_loop(ctx, 0x0150, kDispatchers);
    EXPECT_EQ(g_call.count, 0);
    EXPECT_EQ(gb_instruction_count, count + 1);
    EXPECT_EQ(ctx->dispatch_count, dispatches + 1);
}

TEST_F(EntryLoop, InstructionLimitEndsTheRunBeforeTheDispatch) {
    // The statement runs in a child process, so the changed globals do not reach other tests. Exit
    // code 3 would mean that the loop returned; code 0 with the message means it ended the run
    // itself.
    EXPECT_EXIT(
        {
            gb_instruction_count = 5;
            gb_instruction_limit = 5;
            velkora_entry_loop(ctx, 0x0150, kDispatchers);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "^\\[LIMIT\\] Reached instruction limit 5\n$");
    // One below the limit the dispatch must still happen. Code 3 stands for exactly one recorded
    // call and 4 for any other number.
    EXPECT_EXIT(
        {
            gb_instruction_count = 4;
            gb_instruction_limit = 5;
            velkora_entry_loop(ctx, 0x0150, kDispatchers);
            std::exit(g_call.count == 1 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}
