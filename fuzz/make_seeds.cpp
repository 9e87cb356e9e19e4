// Writes the seed corpus of every driver into <folder>/<driver>/, from the program's own writers where
// it has one (states, rewind images, beacons, link packets, BPS patches, preference and keybind files)
// and a few damaged variants. Run by hand when a format changes: fuzz_make_seeds fuzz/corpus
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "border.h"
#include "bps_writer.h"
#include "fuzz_support.h"
#include "gb_keybinds.h"
#include "generic_keybinds.h"
#include "genesis_input.h"
#include "keybinds_ini.h"
#include "lan_discovery.h"
#include "launcher_choices.h"
#include "launcher_model.h"
#include "link_cable.h"
#include "moderation.h"
#include "mods_settings.h"
#include "n64_input_cfg.h"
#include "nes_keybinds.h"
#include "pad_binds.h"
#include "prefs.h"
#include "psx_keybinds.h"
#include "state_images.h"

namespace fs = std::filesystem;
using fuzz::Bytes;

namespace {

// Builds sample inputs in memory and writes each one as a file under the root folder, in a
// subfolder named after its driver. Every block in main ends in seed(), which needs g_root, so
// main sets that before anything else. Where the program has its own writer, the block runs it
// against the temporary state folder and reads the result back with file_bytes. Many inputs start
// with one selector byte put there by with_prefix. Damaged variants are made by cutting, flipping
// or overwriting good bytes, or are written out by hand as text.
fs::path g_root;

// Creates the driver's folder on first use and replaces a file of the same name, so a second run
// refreshes the corpus. The stream is a temporary, so the file is closed by the end of the
// statement.
void seed(const char *driver, const char *name, const Bytes &bytes) {
    const fs::path dir = g_root / driver;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The length comes from the std::string, so a NUL inside the text reaches the file like any other
// byte.
void seed(const char *driver, const char *name, const std::string &text) {
    seed(driver, name, Bytes(text.begin(), text.end()));
}

// Binary mode keeps line endings as the writer left them. A file that cannot be opened gives an
// empty result rather than an error.
Bytes file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An empty rest is allowed and gives a single byte, the selector alone.
Bytes with_prefix(uint8_t first, const Bytes &rest) {
    Bytes out(rest.size() + 1);
    out[0] = first;
    std::copy(rest.begin(), rest.end(), out.begin() + 1);
    return out;
}

// Appends the value low byte first, whatever the host's byte order: 272 (0x110) becomes 10 01 00
// 00.
void put_u32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Makes four seeds for each machine, eight in a call. Bit 0 of the first byte picks the machine;
// bit 1 marks the edited forms, so those seeds start with 2 or 3.
void state_seeds(const char *driver, bool rewind) {
    for (const bool colour : {false, true}) {
        const fuzz::WrittenImage w = fuzz::written_image(colour, rewind);
        const uint8_t c = colour ? 1 : 0;
        const std::string tag = colour ? "cgb" : "dmg";
        seed(driver, (tag + "-written").c_str(), with_prefix(c, w.image));
        Bytes cut(w.image.begin(), w.image.begin() + static_cast<long>(w.image.size() / 2));
        seed(driver, (tag + "-cut").c_str(), with_prefix(c, cut));
        // Edited forms: the writer's payload as it is, and with a few fields of its core block spoiled.
        seed(driver, (tag + "-payload").c_str(), Bytes{static_cast<uint8_t>(c | 2)});
        // Each edit takes nine bytes: a four-byte offset, the count 4 and four 0xFF bytes. With
        // the four offsets below the seed is 1 + 4 * 9 = 37 bytes long; the last offset, 49424, is
        // stored as 10 C1 00 00.
        Bytes edits{static_cast<uint8_t>(c | 2)};
        for (const uint32_t offset : {0u, 16u, 200u, 272u + 32768u + 16384u}) {
            put_u32(edits, offset);
            edits.push_back(4);
            for (int i = 0; i < 4; ++i)
                edits.push_back(0xFF);
        }
        seed(driver, (tag + "-spoiled").c_str(), edits);
    }
}

} // namespace

int main(int argc, char **argv) {
    // Exactly one argument is taken, the corpus folder; with any other count nothing is written
    // and the exit code is 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // Has to come before the program's writers run further down, so that they find the temporary
    // folder when they look up where state is kept.
    fuzz::use_temp_state_dir();

    state_seeds("savestate", false);
    state_seeds("rewind_image", true);

    // Cartridges: small images of several mappers on both machines, and a header cut short.
    for (const uint8_t type : {0x01, 0x10, 0x1B}) {
        Bytes rom = fuzz::machine_rom(type == 0x10);
        // 0x8000 bytes is 32 KiB, the size that the value 0x00 in header byte 0x148 declares, so
        // image and header agree whatever length machine_rom returned.
        rom.resize(0x8000);
        rom[0x147] = type;
        rom[0x148] = 0x00;
        char name[32];
        std::snprintf(name, sizeof name, "mapper-%02x", type);
        seed("cartridge", name, with_prefix(type == 0x10 ? 1 : 0, rom));
    }
    // The zeros stop at 0x13F, before the cartridge type at 0x147 and the end of the header at
    // 0x14F.
    seed("cartridge", "header-cut", with_prefix(0, Bytes(0x140, 0x00)));

    // Battery and clock files as the runtime writes them (through the save callbacks).
    {
        // Static because the callbacks below capture nothing, as plain function pointers require,
        // and can reach only variables with static storage.
        static Bytes saved_ram, saved_rtc;
        gb_host_callbacks_t callbacks{};
        // Both callbacks copy the buffer, since the context is destroyed before the seeds are put
        // together from these bytes.
        callbacks.save_battery = [](gb_context_t *, const char *, const uint8_t *buf, size_t size) {
            saved_ram.assign(buf, buf + size);
            return true;
        };
        callbacks.save_rtc = [](gb_context_t *, const char *, const uint8_t *buf, size_t size) {
            saved_rtc.assign(buf, buf + size);
            return true;
        };
        Bytes rom = fuzz::machine_rom(true);
        rom[0x149] = 0x02; // 8 KiB, so the seed stays small
        gb_context_t *ctx = gb_create(nullptr);
        gb_load_rom(ctx, rom.data(), rom.size());
        gb_set_host_callbacks(ctx, &callbacks);
        // On the usual mappers 0x0A written to 0x0000 enables cartridge RAM and a write to 0x4000
        // picks its bank. Without the enable, the fill below would not reach the RAM.
        gb_write8(ctx, 0x0000, 0x0A);
        gb_write8(ctx, 0x4000, 0x00);
        // Fills 256 bytes with the low byte of their address, 00 up to FF, which gives the saved
        // RAM recognisable contents.
        for (uint16_t a = 0xA000; a < 0xA100; ++a)
            gb_write8(ctx, a, static_cast<uint8_t>(a));
        // One frame of machine time, 154 lines of 456 cycles, passes before the save.
        gb_run_cycles(ctx, 70224);
        // The save calls the two callbacks, so it has to happen while the context still exists;
        // saved_ram and saved_rtc are filled from here on.
        gb_save_battery(ctx);
        gb_destroy(ctx);
        // Layout: the cartridge byte, the RAM length as 16 bits low byte first, the RAM, then the
        // clock up to the end of the input. 8 KiB of RAM gives the length bytes 00 20. The length
        // field holds at most 65535.
        auto battery = [](uint8_t cart, const Bytes &ram, const Bytes &rtc) {
            Bytes in{cart, static_cast<uint8_t>(ram.size()), static_cast<uint8_t>(ram.size() >> 8)};
            in.insert(in.end(), ram.begin(), ram.end());
            in.insert(in.end(), rtc.begin(), rtc.end());
            return in;
        };
        seed("battery", "clock-written", battery(6, saved_ram, saved_rtc));
        seed("battery", "clock-only", battery(1, {}, saved_rtc));
        // Keeps the length of the written clock file and sets every byte to 0xFF, so the contents
        // are wrong but the size is not.
        seed("battery", "clock-spoiled", battery(1, {}, Bytes(saved_rtc.size(), 0xFF)));
        // Declares and carries 100 bytes of RAM, far less than the 8 KiB saved, and no clock at
        // all.
        seed("battery", "ram-short", battery(2, Bytes(saved_ram.begin(), saved_ram.begin() + 100), {}));
    }

    // BPS patches by the project's writer, one damaged.
    {
        const Bytes source = fuzz::machine_rom(false);
        Bytes target = source;
        // Changes 512 bytes in place, and the resize then adds 16 KiB of one repeated value. The
        // patch thus has to express unchanged, replaced and appended data, and a target longer
        // than its source.
        for (size_t i = 0x200; i < 0x400; ++i)
            target[i] = static_cast<uint8_t>(i * 7);
        target.resize(target.size() + 0x4000, 0x5A);
        const Bytes patch = bps_create(source, target);
        seed("bps", "written", patch);
        Bytes bad = patch;
        // Flips one bit in the middle. A BPS file ends with checksums, one of them over the patch
        // itself, so that checksum no longer matches.
        bad[bad.size() / 2] ^= 0x40;
        seed("bps", "damaged", bad);
        seed("rom_patch", "bps", with_prefix(2, patch));
        // Two records: at 0x000150 two literal bytes, AA BB; at 0x000200 a size of zero, which in
        // IPS marks a run, here 0x0010 times CC. The letters EOF close the patch.
        Bytes ips = {'P',  'A',  'T',  'C',  'H',  0x00, 0x01, 0x50, 0x00, 0x02, 0xAA, 0xBB,
                     0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10, 0xCC, 'E',  'O',  'F'};
        seed("rom_patch", "ips", with_prefix(2, ips));
        // The patch bytes are the same as in the seed before; only the selector differs.
        seed("rom_patch", "ips-grows", with_prefix(1, ips));
        // The 32-bit form has four-byte offsets and ends in EEOF: one record puts the single byte
        // 99 at 0x00000150.
        Bytes ips32 = {'I', 'P', 'S', '3', '2', 0x00, 0x00, 0x01, 0x50, 0x00, 0x01, 0x99, 'E', 'E', 'O', 'F'};
        seed("rom_patch", "ips32", with_prefix(2, ips32));
    }

    // Border pictures: one of the right size, one too small, one cut short.
    {
        // Encodes a picture with a pattern of seven repeating shades. Pixel 8 has shade 1, so its
        // four channels are 40, 43, 46 and 49; the largest value, 6 * 40 + 9 = 249, still fits a
        // byte.
        auto png = [](int w, int h) {
            std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
            for (size_t i = 0; i < rgba.size(); ++i)
                rgba[i] = static_cast<uint8_t>((i / 4 % 7) * 40 + (i & 3) * 3);
            Bytes out;
            // The callback receives the address of out as its context and appends each piece it is
            // handed, so the picture never goes through a file.
            stbi_write_png_to_func(
                [](void *context, void *data, int size) {
                    const uint8_t *bytes = static_cast<const uint8_t *>(data);
                    static_cast<Bytes *>(context)->insert(static_cast<Bytes *>(context)->end(), bytes,
                                                          bytes + size);
                },
                &out, w, h, 4, rgba.data(), w * 4);
            return out;
        };
        const Bytes full = png(kBorderWidth, kBorderHeight);
        // The form byte: 1 has the driver write the chunks' CRC-32 anew, 0 takes the file as it is.
        seed("border_png", "border", with_prefix(1, full));
        seed("border_png", "border-as-is", with_prefix(0, full));
        seed("border_png", "small", with_prefix(1, png(8, 8)));
        seed("border_png", "cut",
             with_prefix(1, Bytes(full.begin(), full.begin() + static_cast<long>(full.size() / 3))));
    }

    // Super Game Boy packets: MLT_REQ, PAL01, MASK_EN, ATTR_BLK, a transfer after a VRAM run, a frame.
    {
        Bytes ops;
        // Appends operation byte 0 and then exactly 16 bytes, the size of a Super Game Boy packet,
        // with zeros after the head. The head must not be longer than 16 bytes.
        auto packet = [&](std::initializer_list<uint8_t> head) {
            ops.push_back(0);
            Bytes p(16, 0);
            std::copy(head.begin(), head.end(), p.begin());
            ops.insert(ops.end(), p.begin(), p.end());
        };
        // The first byte of a packet is the command number times eight plus the packet count: 0x89
        // is 0x11 * 8 + 1, MLT_REQ in one packet.
        packet({0x89, 0x01});
        packet({0x01, 0xFF, 0x7F, 0x00, 0x1F, 0xE0, 0x03, 0x00, 0x7C});
        packet({0xB9, 0x01});
        packet({0x21, 0x01, 0x07, 0x1B, 0x02, 0x02, 0x10, 0x10});
        // The 32 at the end of this group is the number of data bytes that the loop appends. The
        // run comes ahead of the transfer commands, which take their data from video memory.
        ops.insert(ops.end(), {1, 0x00, 0x08, 32});
        for (int i = 0; i < 32; ++i)
            ops.push_back(static_cast<uint8_t>(i * 9));
        packet({0x99, 0x00}); // CHR_TRN
        packet({0xA1});       // PCT_TRN
        ops.insert(ops.end(), {3, 8, 4});
        seed("sgb_packets", "commands", ops);
    }

    // Debug requests.
    const char *const kRequests[] = {
        R"({"cmd":"ping","id":1})",
        R"({"cmd":"read_mem","addr":"0xC000","len":64,"id":2})",
        R"({"cmd":"write_ram","addr":"C000","hex":"00ff10","id":3})",
        R"({"cmd":"peek","region":"vram","bank":1,"addr":"0x8000","len":16})",
        R"({"cmd":"save_state","path":"a/b.state","id":4})",
        R"({"cmd":"load_state","slot":2})",
        R"({"cmd":"watch","addr":"0xFF44"})",
        R"({"cmd":"press","buttons":"AB","frames":3})",
        R"({"cmd":"frame_range","from":0,"count":5})",
        R"({"cmd":"screenshot","path":"shot.png"})",
        R"({"cmd":"hw_state","id":-7,"x":[1,{"y":"\u00e9\n"}],"z":true})",
        "get_registers",
        R"({"cmd":"rewind","count":1} trailing)",
    };
    int n = 0;
    for (const char *request : kRequests) {
        char name[32];
        // The increment happens here, so the seed after it sees n one higher: request-00 is paired
        // with the key "cmd", request-01 with "addr", and so on in turn.
        std::snprintf(name, sizeof name, "request-%02d", n++);
        seed("debug_command", name, std::string(request));
        // A NUL divides the key from the request text, the separator that Cursor::text stops at.
        seed("debug_json", name, std::string(n % 2 ? "cmd" : "addr") + '\0' + request);
    }

    // LAN beacons by the program's encoder, one cut short.
    {
        uint8_t beacon[kLanBeaconBytes];
        lan_encode_beacon("12345678-1234-1234-1234-123456789abc", "Player One", 8765, beacon);
        // Braces make this one byte holding the beacon's size, not a buffer of that many zeros;
        // Bytes cut{40} below works the same way.
        Bytes two{kLanBeaconBytes};
        two.insert(two.end(), beacon, beacon + kLanBeaconBytes);
        // Reuses the buffer, which works because the first beacon has already been copied into
        // two. This one has an empty name and zero for the number.
        lan_encode_beacon("87654321-4321-4321-4321-cba987654321", "", 0, beacon);
        two.push_back(0xFF);
        two.insert(two.end(), beacon, beacon + kLanBeaconBytes);
        seed("lan_beacon", "two-peers", two);
        Bytes cut{40};
        cut.insert(cut.end(), beacon, beacon + 40);
        seed("lan_beacon", "cut", cut);
    }

    // Link sessions: the handshake, status, transfers and a goodbye; a wrong version; no handshake.
    {
        // Encodes the packets one after another with nothing in between; each takes
        // kLinkPacketBytes, so a reader finds the next one by its size alone.
        auto session = [](std::initializer_list<link_packet_t> packets) {
            Bytes out;
            for (const link_packet_t &p : packets) {
                uint8_t bytes[kLinkPacketBytes];
                link_encode(p, bytes);
                out.insert(out.end(), bytes, bytes + kLinkPacketBytes);
            }
            return out;
        };
        seed("link_session", "transfers",
             session({{kLinkCmdVersion, 1, 4, 0, 0},
                      {kLinkCmdStatus, 1, 0, 0, 10},
                      {kLinkCmdSync1, 0x42, 0x81, 0, 20},
                      {kLinkCmdSync2, 0x17, 0x80, 0, 30},
                      {kLinkCmdSync3, 0, 0, 0, 40},
                      {kLinkCmdDisconnect, 0, 0, 0, 50}}));
        // Differs from the good greeting in one field, 3 instead of 4, and a transfer follows it
        // at once.
        seed("link_session", "wrong-version",
             session({{kLinkCmdVersion, 1, 3, 0, 0}, {kLinkCmdSync1, 1, 0x81, 0, 1}}));
        seed("link_session", "no-greeting",
             session({{kLinkCmdSync1, 9, 0x81, 0, 1}, {kLinkCmdStatus, 3, 0, 0, 2}}));
    }

    // Printer: initialise, one band of data, print, status; and a packet with a bad checksum.
    {
        // Lays out a Game Boy Printer packet: the two sync bytes 88 33, the command, the
        // compression flag (0, none), the length low byte first, the data, the 16-bit checksum and
        // two bytes more.
        auto packet = [](uint8_t command, const Bytes &data) {
            Bytes out{0x88,
                      0x33,
                      command,
                      0x00,
                      static_cast<uint8_t>(data.size()),
                      static_cast<uint8_t>(data.size() >> 8)};
            uint16_t sum = static_cast<uint16_t>(command + data.size());
            for (const uint8_t b : data)
                sum = static_cast<uint16_t>(sum + b);
            out.insert(out.end(), data.begin(), data.end());
            out.push_back(static_cast<uint8_t>(sum));
            out.push_back(static_cast<uint8_t>(sum >> 8));
            // The two zeros are what the sender shifts out while the printer returns its answer
            // and status.
            out.push_back(0);
            out.push_back(0);
            return out;
        };
        // 640 bytes are 40 tiles of 16 bytes, two rows of 20 tiles, or 160 by 16 pixels.
        Bytes band(640);
        for (size_t i = 0; i < band.size(); ++i)
            band[i] = static_cast<uint8_t>(i * 13);
        Bytes job = packet(0x01, {});
        for (const Bytes &p :
             {packet(0x04, band), packet(0x04, {}), packet(0x02, {0x01, 0x13, 0xE4, 0x40}), packet(0x0F, {})})
            job.insert(job.end(), p.begin(), p.end());
        seed("printer", "page", job);
        Bytes bad = packet(0x04, Bytes(16, 0xFF));
        // The fourth byte from the end is the low half of the checksum. The sum here is 4 + 16 +
        // 16 * 255 = 4100 (0x1004), so its 04 becomes 05.
        bad[bad.size() - 4] ^= 1;
        seed("printer", "bad-checksum", bad);
    }

    // runtime_prefs.ini and keybinds.ini by the host's writers.
    save_prefs();
    seed("prefs", "written", file_bytes(prefs_path()));
    // Collects a number too large for 32 bits, a negative scale, a line without an equals sign, an
    // empty key, bytes that are not UTF-8, a CRLF ending and a value of 300 characters.
    seed("prefs", "damaged",
         std::string("audio.volume_percent=999999999999\nwindow.scale=-3\nvideo.palette\n"
                     "=x\ngame.\xff\xfe=1\r\naudio.device_name=") +
             std::string(300, 'd') + "\n");
    {
        const std::string keys = fuzz::temp_path("keybinds.ini");
        load_keybinds(keys.c_str()); // makes the file with the defaults
        seed("keybinds_ini", "written", file_bytes(keys));
        // Binds two actions to one key and adds an unknown key name, an empty action and a line
        // without an equals sign.
        seed("keybinds_ini", "conflicts",
             std::string("[controls]\nA = Z\nB = Z\nStart = Nowhere\n = X\nUp\n"));
    }

    seed("input_script", "script", std::string("# frame buttons\n0 R\n30 RA\n60 .\n90 UDLRABST\nx 1\n"));
    seed("input_tokens", "tokens", std::string("F10:A:5, C70224:RU:2,f0::1,F5:BST:0,F:A:1,C-1:A:2"));

    // vkra-mods.ini by the game's writer, and damaged.
    mods_load_settings(fuzz::temp_dir().c_str());
    mods_save_settings(nullptr, nullptr);
    seed("mods_settings", "written", file_bytes(fuzz::temp_path("vkra-mods.ini")));
    // -2147483649 is one below the smallest 32-bit integer.
    seed("mods_settings", "damaged",
         std::string("[mods]\nwidescreen=7\n=1\nrumble=-2147483649\nno_equals\n"));

    // The length is given because the text begins with a NUL, at which a plain literal would end:
    // 1 + 25 + 1 = 27 bytes.
    seed("cfg_files", "bios-dmg", std::string("\x00/nonexistent/dmg_boot.bin\n", 27));
    seed("cfg_files", "bios-cgb", std::string("\x01relative/cgb_boot.bin\r\n"));
    seed("cfg_files", "rom", std::string("\x02roms/game.gb\nsecond line\n"));

    // The driver passes this through an environment variable and cuts it at the first NUL, so the
    // script has to be plain text without one.
    seed("tvq_script", "script",
         std::string("view:settings;player:3; wait:2;key:escape;text:hello;caphk:1;view:x;quit"));

    // The launcher's own files by its writers.
    {
        // The game record and the path text are static because the model holds pointers to them.
        static ZephraLauncherCGame game{};
        static const std::string config = fuzz::temp_path("runtime_prefs.ini");
        game.config_path = config.c_str();
        LauncherModel model{};
        model.game = &game;
        model.settings.input_source[0] = 1;
        save_launcher_choices(&model);
        seed("launcher_choices", "written", file_bytes(fuzz::temp_path("launcher_choices.ini")));
        seed("launcher_choices", "damaged",
             std::string("input_source=2\ndeadzone=abc\r\nsample_rate=5\nx\n"));
    }
    moderation_load(fuzz::temp_dir().c_str());
    moderation_set("abcdef0123456789", "Someone", 1);
    // The quotation marks in the name make the writer deal with characters that may have a meaning
    // in its own file format.
    moderation_set("0123456789abcdef", "Other \"name\"", 2);
    moderation_save();
    seed("moderation", "written", file_bytes(fuzz::temp_path("moderation.ini")));

    {
        // Runs one writer on a path in the temporary folder, reads the file back and puts the
        // format number in front, so the file must be complete when write returns.
        auto written = [](uint8_t format, const char *file, auto write) {
            const std::string path = fuzz::temp_path(file);
            write(path.c_str());
            char name[32];
            std::snprintf(name, sizeof name, "format-%d", format);
            seed("console_keybinds", name, with_prefix(format, file_bytes(path)));
        };
        written(0, "gb_keys.ini", [](const char *p) {
            gb_keybinds_load(nullptr);
            gb_keybinds_write(p);
        });
        // Nothing is written explicitly here: the load itself has to leave the file behind for the
        // read that follows.
        written(1, "nes_keys.ini", [](const char *p) { nes_keybinds_load(p); });
        written(2, "psx_keys.ini", [](const char *p) {
            psx_keybinds_read(p);
            psx_keybinds_write(p);
        });
        // The keybinds_ini block above has already made this file, so the load starts from its
        // contents. The write takes no path and relies on the load before it.
        written(3, "keybinds.ini", [](const char *p) {
            generic_keybinds_load(p);
            generic_keybinds_write();
        });
        written(4, "input.cfg", [](const char *p) {
            n64_input_cfg_load(nullptr);
            n64_input_cfg_write(p);
        });
        written(5, "genesis.ini", [](const char *p) {
            genesis_input_load(nullptr);
            genesis_input_write(p, 0);
        });
        // Both calls name the same pad id, so the binding belongs to the pad that was just
        // remembered.
        written(6, "input.ini", [](const char *p) {
            pad_binds_remember_pad(&psx_pad_binds_spec, p, "030000005e0400008e02000010010000", "Pad", 8000);
            pad_binds_bind(&psx_pad_binds_spec, p, "030000005e0400008e02000010010000", 1, 1, 2, -1);
        });
    }
    std::printf("seeds written under %s\n", g_root.c_str());
    return 0;
}
