#include "files/pak_output.h"
#include "files/test_support.h"

#include <atomic>
#include <chrono>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace m8 {
namespace {

namespace fs = std::filesystem;

using fixture::slurp;
using fixture::utf8;

class PakOutputTest : public ::testing::Test {
 protected:

  // The files in the folder but the archive: temporaries left behind.
  std::vector<std::string> leftOver(const fs::path& in) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(in)) {
      const std::string name = e.path().filename().string();
      if (pakNameKey(e.path().extension().string()) != ".pak") names.push_back(name);
    }
    return names;
  }

  // The entries of an archive as the reader finds them.
  static std::vector<std::pair<std::string, std::string>> entries(const fs::path& path) {
    MemorySource in(slurp(path));
    PakDirectory dir;
    EXPECT_EQ(readPakDirectory(in, &dir), "");
    std::vector<std::pair<std::string, std::string>> out;
    for (const PakEntry& e : dir.entries) {
      std::string data(e.length, '\0');
      in.readAt(e.offset, {reinterpret_cast<uint8_t*>(data.data()), data.size()});
      out.emplace_back(e.name, data);
    }
    return out;
  }

  // a.pak in the folder, its entries made ahead held within `budget` and
  // left to go in later.
  std::unique_ptr<PakOutput> openLeavingLater(MemoryBudget& budget) const {
    std::string reason;
    std::unique_ptr<PakOutput> pak = PakOutput::open(utf8(folder_ / "a.pak"), &reason);
    EXPECT_TRUE(pak) << reason;
    if (!pak) return nullptr;
    pak->setAheadBudget(&budget);
    pak->allowLaterCommits();
    return pak;
  }

  fixture::TempFolder temp_{"m8tool-pak-output-test-"};
  const fs::path& folder_ = temp_.path();
};

// What task i writes: its name, and bytes of its own of a length of its own.
std::string dataOf(size_t i) { return std::string(100 + i * 37 % 900, static_cast<char>('a' + i % 26)); }
std::string nameOf(size_t i) { return "t/" + std::to_string(i) + ".m8"; }
// Tasks that fail: their entries are left out.
bool fails(size_t i) { return i % 5 == 3; }

// Writes task i's entry as a conversion does: in pieces, its last third
// placed ahead of the middle one (the smaller ratios made along with the
// first), reading back what it appended.
void runTask(PakOutput& pak, size_t i, int delayMs) {
  std::string reason;
  std::unique_ptr<Output> out = pak.create(i, nameOf(i), FileIdentity{i + 1, 1, true}, 0, &reason);
  ASSERT_TRUE(out) << reason;
  const std::string data = dataOf(i);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const size_t third = data.size() / 3;
  out->write({bytes, third});
  out->placeAhead(2 * third, {bytes + 2 * third, data.size() - 2 * third});
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  out->write({bytes + third, third});
  std::vector<uint8_t> back(2 * third);
  ASSERT_EQ(out->readAt(0, back), 2 * third);
  ASSERT_EQ(std::string(back.begin(), back.end()), data.substr(0, 2 * third));
  if (!fails(i)) out->commit();
}

// However the workers interleave, the archive is the one of a one-at-a-time
// run: entries in list order, failed ones left out, no temporary behind.
// Entries made ahead wait in temporary files (no budget), in memory (an
// ample budget) or in memory until the budget is spent and then in files.
TEST_F(PakOutputTest, EntriesGoInInListOrderWhateverOrderTheyFinishIn) {
  constexpr size_t kTasks = 24;
  std::vector<uint8_t> alone;
  struct Case {
    int threads;
    uint64_t budget;  // 0: none
    bool later = false;  // entries made ahead go in after their commit returned
  };
  for (const Case c : {Case{1, 0}, Case{6, 0}, Case{6, uint64_t{1} << 20}, Case{6, 1500},
                       Case{6, uint64_t{1} << 20, true}, Case{6, 1500, true}}) {
    const int threads = c.threads;
    SCOPED_TRACE(std::to_string(threads) + " threads, budget " + std::to_string(c.budget) + " later " +
                 std::to_string(c.later));
    const fs::path path = folder_ / (std::to_string(threads) + "-" + std::to_string(c.budget) +
                                     (c.later ? "-later" : "") + ".pak");
    std::string reason;
    std::unique_ptr<PakOutput> pak = PakOutput::open(utf8(path), &reason);
    ASSERT_TRUE(pak) << reason;
    MemoryBudget budget(c.budget);
    if (c.budget) pak->setAheadBudget(&budget);
    if (c.later) pak->allowLaterCommits();
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
      workers.emplace_back([&, w] {
        for (size_t i; (i = next.fetch_add(1)) < kTasks;) {
          // Later tasks are quicker, so they finish ahead of the head.
          runTask(*pak, i, threads == 1 ? 0 : static_cast<int>((kTasks - i) % 7) + w);
          pak->settle(i);
        }
      });
    }
    for (std::thread& t : workers) t.join();
    for (size_t i = 0; i < kTasks; ++i) EXPECT_EQ(pak->outcomeOf(i), "") << i;
    ASSERT_TRUE(pak->commit());
    const std::vector<uint8_t> bytes = slurp(path);
    if (threads == 1) {
      alone = bytes;
      const auto found = entries(path);
      std::vector<std::pair<std::string, std::string>> expected;
      for (size_t i = 0; i < kTasks; ++i) {
        if (!fails(i)) expected.emplace_back(nameOf(i), dataOf(i));
      }
      EXPECT_EQ(found, expected);
    } else {
      EXPECT_EQ(bytes, alone);
    }
    EXPECT_EQ(budget.used(), 0u);  // every entry gave its memory back
  }
  EXPECT_EQ(leftOver(folder_), std::vector<std::string>{});
}

// Allowed to, an entry made ahead of its turn is committed at once and goes
// in at its turn, whatever the files after it do meanwhile; whether it went
// in is known from then on. A position whose report has gone live commits
// as before, waiting for its turn.
TEST_F(PakOutputTest, AnEntryLeftToGoInLaterCommitsAtOnceAndTellsAtItsTurnWhetherItWentIn) {
  std::string reason;
  MemoryBudget budget(uint64_t{1} << 20);
  std::unique_ptr<PakOutput> pak = openLeavingLater(budget);
  ASSERT_TRUE(pak);
  std::atomic<int> waits{0};
  pak->setTurnWaits([&](bool) { ++waits; });
  const auto make = [&](size_t index, const std::string& name) {
    std::unique_ptr<Output> out = pak->create(index, name, FileIdentity{index + 1, 1, true}, 0, &reason);
    EXPECT_TRUE(out) << reason;
    const std::string data = dataOf(index);
    out->write({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    return out;
  };
  std::unique_ptr<Output> head = make(0, nameOf(0));
  // 1 goes in; 2's name is one no archive holds: it is refused at its turn.
  const std::string tooLong(60, 'x');
  for (const auto& [index, name] : {std::pair<size_t, std::string>{1, nameOf(1)}, {2, tooLong}}) {
    std::unique_ptr<Output> ahead = make(index, name);
    ahead->commit();
    EXPECT_TRUE(ahead->committedLater());
    pak->settle(index);  // its file has ended: the entry still goes in at its turn
    EXPECT_FALSE(pak->goesLive(index));
  }
  EXPECT_TRUE(pak->goesLive(3));
  std::thread live([&] {
    std::unique_ptr<Output> out = make(3, nameOf(3));
    out->commit();
    EXPECT_FALSE(out->committedLater());
    pak->settle(3);
  });
  for (int i = 0; i < 20000 && waits == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(waits, 1);  // the live one waits for the head
  head->commit();
  pak->settle(0);
  live.join();
  EXPECT_EQ(pak->outcomeOf(1), "");
  EXPECT_EQ(pak->outcomeOf(2), "its name is longer than the 55 bytes an entry's name holds");
  EXPECT_EQ(budget.used(), 0u);
  ASSERT_TRUE(pak->commit());
  EXPECT_EQ(entries(folder_ / "a.pak"), (std::vector<std::pair<std::string, std::string>>{
                                            {nameOf(0), dataOf(0)}, {nameOf(1), dataOf(1)}, {nameOf(3), dataOf(3)}}));
}

// Whether a name may be written waits for an entry of that name left to go
// in later: the answer is the one of a run one file at a time.
TEST_F(PakOutputTest, ARefusalWaitsForAnEntryOfItsNameLeftToGoInLater) {
  std::string reason;
  MemoryBudget budget(uint64_t{1} << 20);
  std::unique_ptr<PakOutput> pak = openLeavingLater(budget);
  ASSERT_TRUE(pak);
  std::unique_ptr<Output> head = pak->create(0, nameOf(0), FileIdentity{1, 1, true}, 0, &reason);
  ASSERT_TRUE(head) << reason;
  std::unique_ptr<Output> ahead = pak->create(1, nameOf(1), FileIdentity{2, 1, true}, 0, &reason);
  ASSERT_TRUE(ahead) << reason;
  ahead->commit();
  ASSERT_TRUE(ahead->committedLater());
  pak->settle(1);
  std::atomic<bool> answered{false};
  std::string other, same;
  std::thread asks([&] {
    other = pak->refusal(nameOf(1), FileIdentity{3, 1, true}, 0);
    same = pak->refusal(nameOf(1), FileIdentity{2, 1, true}, 0);
    answered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(answered);  // entry 1 is not in yet
  head->commit();
  pak->settle(0);
  asks.join();
  EXPECT_EQ(other, "Another file of this run was written as " + utf8(folder_ / "a.pak") + "/" + nameOf(1) + ".");
  EXPECT_EQ(same, "");
  EXPECT_EQ(pak->outcomeOf(1), "");
  ASSERT_TRUE(pak->commit());
}

// An entry finished ahead of its turn waits for it, the thread saying so
// before it waits and after: in memory while the budget has room for it
// (nothing beside the archive's own temporary), in a temporary file beyond.
TEST_F(PakOutputTest, AnEntryAheadWaitsInMemoryWithinTheBudgetAndInAFileBeyondIt) {
  struct Case {
    uint64_t budget;
    size_t filesWhileWaiting;  // the archive's temporary, and the entry's
  };
  for (const Case c : {Case{uint64_t{1} << 20, 1}, Case{50, 2}}) {
    SCOPED_TRACE(c.budget);
    const fs::path in = folder_ / std::to_string(c.budget);
    fs::create_directories(in);
    std::string reason;
    std::unique_ptr<PakOutput> pak = PakOutput::open(utf8(in / "a.pak"), &reason);
    ASSERT_TRUE(pak) << reason;
    MemoryBudget budget(c.budget);
    pak->setAheadBudget(&budget);
    std::atomic<int> waits{0};
    std::atomic<size_t> files{0};
    pak->setTurnWaits([&](bool waiting) {
      if (waiting) files = static_cast<size_t>(std::distance(fs::directory_iterator(in), fs::directory_iterator()));
      ++waits;
    });
    std::unique_ptr<Output> head = pak->create(0, nameOf(0), FileIdentity{1, 1, true}, 0, &reason);
    ASSERT_TRUE(head) << reason;
    std::thread ahead([&] {
      runTask(*pak, 1, 0);
      pak->settle(1);
    });
    for (int i = 0; i < 20000 && waits == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(waits, 1);  // the entry ahead waits for the head
    const std::string data = dataOf(0);
    head->write({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    head->commit();
    pak->settle(0);
    ahead.join();
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(files, c.filesWhileWaiting);
    EXPECT_EQ(budget.used(), 0u);
    ASSERT_TRUE(pak->commit());
    EXPECT_EQ(entries(in / "a.pak"),
              (std::vector<std::pair<std::string, std::string>>{{nameOf(0), dataOf(0)}, {nameOf(1), dataOf(1)}}));
  }
}

// Beyond the budget entries go to temporary files, of which only so many
// can be noted for removal at once: past that an entry stays in memory
// rather than fail.
TEST_F(PakOutputTest, EntriesBeyondTheBudgetAndTheTemporariesStayInMemory) {
  constexpr size_t kAhead = 120;  // more than the temporaries a run may note at once
  std::string reason;
  std::unique_ptr<PakOutput> pak = PakOutput::open(utf8(folder_ / "many.pak"), &reason);
  ASSERT_TRUE(pak) << reason;
  MemoryBudget budget(10);
  pak->setAheadBudget(&budget);
  std::vector<std::unique_ptr<Output>> outs;
  for (size_t i = 0; i <= kAhead; ++i) {
    outs.push_back(pak->create(i, nameOf(i), FileIdentity{i + 1, 1, true}, 0, &reason));
    ASSERT_TRUE(outs.back()) << i << ": " << reason;
    const std::string data = dataOf(i);
    ASSERT_NO_THROW(outs.back()->write({reinterpret_cast<const uint8_t*>(data.data()), data.size()})) << i;
  }
  std::vector<std::pair<std::string, std::string>> expected;
  for (size_t i = 0; i <= kAhead; ++i) {
    ASSERT_NO_THROW(outs[i]->commit()) << i;
    pak->settle(i);
    outs[i].reset();
    expected.emplace_back(nameOf(i), dataOf(i));
  }
  ASSERT_TRUE(pak->commit());
  EXPECT_EQ(entries(folder_ / "many.pak"), expected);
  EXPECT_EQ(budget.used(), 0u);
}

TEST_F(PakOutputTest, AnOlderArchiveStaysAsItWasUnlessTheRunCompletes) {
  const fs::path path = folder_ / "mod" / "Pack.PAK";
  std::string reason;
  {
    fs::create_directory(path.parent_path());
    auto first = PakOutput::open(utf8(path), &reason);
    ASSERT_TRUE(first) << reason;
    for (size_t i = 0; i < 3; ++i) {
      runTask(*first, i, 0);
      first->settle(i);
    }
    ASSERT_TRUE(first->commit());
  }
  const std::vector<uint8_t> older = slurp(path);
  {
    // Stopped midway (the run ends without its commit): nothing changes.
    auto stopped = PakOutput::open(utf8(path), &reason);
    ASSERT_TRUE(stopped) << reason;
    runTask(*stopped, 0, 0);
    stopped->settle(0);
    std::string why;
    auto pending = stopped->create(1, "t/late.m8", FileIdentity{9, 9, true}, 0, &why);
    ASSERT_TRUE(pending) << why;
    pending->write(std::vector<uint8_t>(10, 1));
  }
  EXPECT_EQ(slurp(path), older);
  EXPECT_EQ(leftOver(path.parent_path()), std::vector<std::string>{});
  {
    // Nothing made: the older one stays, nothing is written.
    auto none = PakOutput::open(utf8(path), &reason);
    ASSERT_TRUE(none);
    none->settle(0);
    EXPECT_FALSE(none->commit());
  }
  EXPECT_EQ(slurp(path), older);
  EXPECT_EQ(leftOver(path.parent_path()), std::vector<std::string>{});
  {
    // An update replaces t/1.m8 and keeps the others before it.
    auto update = PakOutput::open(utf8(path), &reason);
    ASSERT_TRUE(update);
    std::string why;
    auto out = update->create(0, "T/1.M8", FileIdentity{5, 5, true}, 0, &why);
    out->write(std::vector<uint8_t>(3, 'z'));
    out->commit();
    out.reset();
    update->settle(0);
    ASSERT_TRUE(update->commit());
  }
  const auto found = entries(path);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].first, "t/0.m8");
  EXPECT_EQ(found[1].first, "t/2.m8");
  EXPECT_EQ(found[2], (std::pair<std::string, std::string>("T/1.M8", "zzz")));
}

TEST_F(PakOutputTest, ADamagedOlderArchiveIsRefusedAndKept) {
  const fs::path path = folder_ / "bad.pak";
  std::ofstream(path, std::ios::binary) << "PACK\x10\0\0\0\x40\0\0\0 not an archive";
  const std::vector<uint8_t> before = slurp(path);
  std::string reason;
  EXPECT_FALSE(PakOutput::open(utf8(path), &reason));
  EXPECT_NE(reason.find("is damaged"), std::string::npos) << reason;
  EXPECT_EQ(slurp(path), before);
  EXPECT_EQ(leftOver(folder_), std::vector<std::string>{});
}

TEST_F(PakOutputTest, RefusesNamesAndASecondInputForOneName) {
  std::string reason;
  auto pak = PakOutput::open(utf8(folder_ / "a.pak"), &reason);
  ASSERT_TRUE(pak);
  const FileIdentity one{1, 1, true}, two{2, 2, true};
  auto out = pak->create(0, "x/Wall.m8", one, 0, &reason);
  out->write(std::vector<uint8_t>(5, 'w'));
  out->commit();
  out.reset();
  pak->settle(0);
  const std::string archive = utf8(folder_ / "a.pak");
  EXPECT_EQ(pak->refusal("x/wall.M8", two, 0), "Another file of this run was written as " + archive + "/x/wall.M8.");
  EXPECT_EQ(pak->refusal("x/wall.m8", one, 4), "Another file of this run was written as " + archive + "/x/wall.m8.")
      << "another entry of one archive file is another input";
  EXPECT_EQ(pak->refusal("x/Wall.m8", one, 0), "") << "the same input again is no conflict";
  EXPECT_NE(pak->refusal(std::string(56, 'n'), two, 0).find("longer than the 55 bytes"), std::string::npos);
  // The same input again goes in once.
  out = pak->create(1, "x/Wall.m8", one, 0, &reason);
  out->write(std::vector<uint8_t>(5, 'w'));
  out->commit();
  out.reset();
  pak->settle(1);
  // Another entry of the same archive file, made after the first went in
  // (two workers that both passed refusal() before it did): its commit
  // fails, whether it is made at the head or ahead of its turn.
  for (size_t index : {2, 4}) {
    SCOPED_TRACE(index);
    out = pak->create(index, "x/wall.m8", one, 64, &reason);
    ASSERT_TRUE(out) << reason;
    out->write(std::vector<uint8_t>(7, 'o'));
    if (index == 4) pak->settle(3);
    try {
      out->commit();
      ADD_FAILURE() << "an entry of another input took the name";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find("another entry of this run has the name"), std::string::npos) << e.what();
    }
    out.reset();
    pak->settle(index);
  }
  ASSERT_TRUE(pak->commit());
  EXPECT_EQ(entries(folder_ / "a.pak"), (std::vector<std::pair<std::string, std::string>>{{"x/Wall.m8", "wwwww"}}));
}

TEST(NamesArchiveOutput, TheLastElementEndsInPakAndIsNoFolder) {
  const auto folder = fs::temp_directory_path() / "m8tool-names-archive-test.pak";
  fs::create_directories(folder);
  EXPECT_TRUE(namesArchiveOutput("mod/Htic2-9.pak"));
  EXPECT_TRUE(namesArchiveOutput("PACK.PAK"));
  EXPECT_TRUE(namesArchiveOutput("a.Pak"));
  EXPECT_FALSE(namesArchiveOutput("mod/out.pak/"));
  EXPECT_FALSE(namesArchiveOutput("mod/out.pak\\"));
  EXPECT_TRUE(namesArchiveOutput("mod/.pak"));
  EXPECT_FALSE(namesArchiveOutput("mod.pak/textures"));
  EXPECT_FALSE(namesArchiveOutput("mod/pak"));
  EXPECT_FALSE(namesArchiveOutput(""));
  EXPECT_FALSE(namesArchiveOutput(utf8(folder))) << "an existing folder stays an output folder";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace m8
