// The cleavage rules, the residue masses and the genetic code against
// EMBOSS (apt-get install emboss emboss-test): the cut positions of
// pepdigest over the Swiss-Prot proteins of emboss-test, the masses of
// Emolwt.dat, and transeq's translation of an EMBL entry. Skipped where
// EMBOSS is not installed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "geneprot/cleavage.h"
#include "geneprot/digestion.h"
#include "interp_env.h"
#include "program_env.h"

using namespace geneprot;

namespace {

const std::string kEmboss = "/usr/share/EMBOSS";
const std::string kSwiss = kEmboss + "/test/swiss/seq.dat";
const std::string kEmbl = kEmboss + "/test/embl/hum1.dat";
const std::string kMolwt = kEmboss + "/data/Emolwt.dat";
// The twenty standard amino-acid letters.
constexpr char kAmino[] = "ACDEFGHIKLMNPQRSTVWY";

// Requires both programs to be executable and both test data files readable.
bool emboss_installed() {
  return access("/usr/bin/pepdigest", X_OK) == 0 && access("/usr/bin/transeq", X_OK) == 0 &&
         access(kSwiss.c_str(), R_OK) == 0 && access(kEmbl.c_str(), R_OK) == 0;
}

// Runs a program from an argument vector, its output to /dev/null.
int run_program(std::vector<std::string> args) {
  // args is taken by value so its buffers outlive the exec call. argv must end in nullptr for
  // execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  // In the child, stdout and stderr go to /dev/null. If execv returns, the child leaves through
  // _exit with 127, skipping the stdio flushing and exit handlers copied from the parent.
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Returns the exit code, or -1 if the child did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_of(const std::string& path) {
  // A file that cannot be opened gives no lines.
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Entry {
  std::string id, seq;
};

// The entries of an EMBL or Swiss-Prot flat file, sequences upper-cased.
std::vector<Entry> flat_entries(const std::string& path) {
  // An ID line names the entry, with a trailing ';' removed. SQ starts the sequence, and // stores
  // the entry and resets the state.
  std::vector<Entry> entries;
  Entry e;
  bool in_seq = false;
  for (const std::string& line : lines_of(path)) {
    if (line.rfind("ID", 0) == 0) {
      std::istringstream(line.substr(2)) >> e.id;
      if (!e.id.empty() && e.id.back() == ';') e.id.pop_back();
    } else if (line.rfind("SQ", 0) == 0) {
      in_seq = true;
    } else if (line.rfind("//", 0) == 0) {
      entries.push_back(e);
      e = Entry{};
      in_seq = false;
    } else if (in_seq) {
      // Only letters are kept, upper-cased, so a line like "acgt acgt 8" adds "ACGTACGT".
      for (char c : line)
        if (std::isalpha(static_cast<unsigned char>(c))) e.seq += static_cast<char>(std::toupper(c));
    }
  }
  return entries;
}

std::vector<Entry> standard_proteins() {
  // Entries with any nonstandard letter are dropped. The test expects 99 to remain.
  std::vector<Entry> out;
  for (const Entry& e : flat_entries(kSwiss))
    if (e.seq.find_first_not_of(kAmino) == std::string::npos) out.push_back(e);
  return out;
}

// The End column of pepdigest's report, by sequence name.
using CutSets = std::map<std::string, std::set<long>>;
// The "# Sequence: " line names the protein, and the header containing "Start     End" opens its
// table. Non-comment lines are then read as start and end, and any other line closes the table.
CutSets pepdigest_ends(const std::string& options, const testenv::TempDir& dir) {
  std::string out = dir.file("report");
  std::vector<std::string> args = {"/usr/bin/pepdigest", "-seqall", kSwiss, "-outfile", out, "-auto"};
  std::istringstream words(options);
  for (std::string w; words >> w;) args.push_back(w);
  EXPECT_EQ(run_program(args), 0) << options;
  CutSets ends;
  std::string name;
  bool table = false;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind("# Sequence: ", 0) == 0) {
      std::istringstream(line.substr(12)) >> name;
      table = false;
    } else if (line.find("Start     End") != std::string::npos) {
      table = true;
    } else if (table && !line.empty() && line[0] != '#') {
      long start, end;
      // Only the End column is kept, as the set of cut positions.
      if (std::istringstream(line) >> start >> end) ends[name].insert(end);
    } else {
      table = false;
    }
  }
  return ends;
}

CutSets our_ends(int rule, const std::vector<Entry>& proteins) {
  Digestion d{};
  Begin(&d, rule, false, nullptr);
  CutSets ends;
  for (const Entry& e : proteins) {
    std::set<long>& s = ends[e.id];
    // c.end is the 0-based last residue of a fragment, so c.end + 1 is the 1-based end that
    // pepdigest reports. The "<" marks the end of the text.
    for (const Cut& c : ListFragments(d, (e.seq + "<").c_str(), false)) s.insert(c.end + 1);
  }
  return ends;
}

// The names of the proteins whose cuts differ.
std::vector<std::string> differing(const CutSets& ours, const CutSets& theirs, const std::vector<Entry>& proteins) {
  std::vector<std::string> names;
  for (const Entry& e : proteins) {
    auto t = theirs.find(e.id);
    // A protein absent from pepdigest's report counts as differing.
    if (t == theirs.end() || t->second != ours.at(e.id)) names.push_back(e.id);
  }
  return names;
}

class Emboss : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!emboss_installed()) GTEST_SKIP() << "EMBOSS (emboss, emboss-test) is not installed";
    proteins_ = standard_proteins();
  }
  std::vector<Entry> proteins_;
  testenv::TempDir dir_;
};

}  // namespace

TEST_F(Emboss, CutPositionsAgreeWithPepdigest) {
  // The 99 proteins of the data set written only in the standard letters.
  ASSERT_EQ(proteins_.size(), 99u);
  struct Case {
    int rule;
    const char* options;
    std::vector<std::string> known;  // proteins where pepdigest differs
  };
  // The three proteins where AspN's cuts are known to differ from pepdigest.
  const std::vector<std::string> c_terminal_d = {"FLAV_AQUAE", "FLS1_ARATH", "RS24_TAKRU"};
  const Case cases[] = {
      {TrypsinArgBlocked, "-menu 2", {}},   {LysC, "-menu 2 -unfavoured", {}},
      {TrypsinLysBlocked, "-menu 3", {}},   {Clostripain, "-menu 3 -unfavoured", {}},
      {AspN, "-menu 4", c_terminal_d},      {V8PhosphateBuffer, "-menu 6", {}},
      {Chymotrypsin, "-menu 7", {}},        {CNBr, "-menu 8", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> differ = differing(our_ends(c.rule, proteins_), pepdigest_ends(c.options, dir_), proteins_);
    // Sorted, so the names compare against the known list regardless of report order.
    std::sort(differ.begin(), differ.end());
    EXPECT_EQ(differ, c.known) << RuleNames[c.rule] << " against pepdigest " << c.options;
  }

  // Trypsin: R before anything, K not before P; pepdigest splits the two.
  CutSets arg = pepdigest_ends("-menu 3 -unfavoured", dir_), lys = pepdigest_ends("-menu 2", dir_);
  // pepdigest's trypsin options each cover one residue, so the two end sets are joined per
  // protein.
  for (auto& [name, ends] : lys) arg[name].insert(ends.begin(), ends.end());
  EXPECT_TRUE(differing(our_ends(Trypsin, proteins_), arg, proteins_).empty());

  // V8 in ammonium acetate: after E, never before P.
  CutSets glu = pepdigest_ends("-menu 5 -unfavoured", dir_);
  for (const Entry& e : proteins_) {
    std::set<long>& ends = glu[e.id];
    for (auto it = ends.begin(); it != ends.end();)
      it = static_cast<size_t>(*it) < e.seq.size() && e.seq[static_cast<size_t>(*it)] == 'P' ? ends.erase(it) : ++it;
  }
  EXPECT_TRUE(differing(our_ends(V8AmmoniumAcetate, proteins_), glu, proteins_).empty());
}

TEST_F(Emboss, MassesAgreeWithEmolwt) {
  std::map<char, std::pair<double, double>> emolwt;  // average, monoisotopic
  for (const std::string& line : lines_of(kMolwt)) {
    char letter;
    double avg, mono;
    // A line is taken only if it holds a letter and two numbers and the letter is upper case.
    if (line.size() > 1 && line[0] != '#' && line[1] != 'y' &&
        std::sscanf(line.c_str(), " %c %lf %lf", &letter, &avg, &mono) == 3 && std::isupper(letter))
      emolwt[letter] = {avg, mono};
  }
  ASSERT_EQ(emolwt.count('W'), 1u);
  // The same letter order as the AAWeight and AAMono tables.
  const char* letters = "ARNDCQEGHILKMFPSTWYV";
  double worst_avg = 0, worst_mono = 0;
  char worst_avg_at = 0, worst_mono_at = 0;
  for (int i = 0; i < 20; i++) {
    double da = std::fabs(AAWeight[i] - emolwt[letters[i]].first);
    double dm = std::fabs(AAMono[i] - emolwt[letters[i]].second);
    if (da > worst_avg) worst_avg = da, worst_avg_at = letters[i];
    if (dm > worst_mono) worst_mono = dm, worst_mono_at = letters[i];
  }
  EXPECT_LT(worst_mono, 0.005);
  EXPECT_LT(worst_avg, 0.025);
  // The largest deviations are expected at these residues.
  EXPECT_EQ(worst_mono_at, 'L');
  EXPECT_EQ(worst_avg_at, 'V');

  // Tryptic peptides of 500 to 5000 Da: our water of 18 against standard
  // water, within the tolerance of the cells.
  const double water_avg = 18.01528, water_mono = 18.010565;
  for (bool mono : {false, true}) {
    Digestion d{};
    Begin(&d, Trypsin, mono, nullptr);
    double worst = 0;
    long peptides = 0;
    for (const Entry& e : proteins_) {
      // from is the first residue of the current fragment.
      long from = 0;
      for (const Cut& c : ListFragments(d, (e.seq + "<").c_str(), false)) {
        double theirs = mono ? water_mono : water_avg;
        for (long k = from; k <= c.end; k++) {
          auto m = emolwt[e.seq[static_cast<size_t>(k)]];
          theirs += mono ? m.second : m.first;
        }
        from = c.end + 1;
        // Only peptides of 500 to 5000 Da by the EMBOSS masses are compared.
        if (theirs < 500 || theirs > 5000) continue;
        peptides++;
        worst = std::max(worst, std::fabs(c.mass - theirs) / theirs);
      }
    }
    EXPECT_GT(peptides, 1000);
    // The relative difference must stay within SYSERR.
    EXPECT_LT(worst, SYSERR) << (mono ? "monoisotopic" : "average");
    std::printf("%s: %ld tryptic peptides, largest relative difference %.2g\n", mono ? "monoisotopic" : "average",
                peptides, worst);
  }
}

TEST_F(Emboss, TranslationAgreesWithTranseq) {
  std::string dna;
  for (const Entry& e : flat_entries(kEmbl))
    if (e.id == "X65921") dna = e.seq;
  // 2016 bases give 672 codons in frame 1 and 671 in frames 2 and 3.
  ASSERT_EQ(dna.size(), 2016u);
  std::string fasta = dir_.file("x.fasta"), out = dir_.file("x.pep");
  std::ofstream(fasta) << ">X65921\n" << dna << "\n";
  ASSERT_EQ(run_program({"/usr/bin/transeq", "-sequence", fasta, "-frame", "1,2,3", "-outseq", out, "-auto"}), 0);
  std::vector<std::string> theirs;
  for (const std::string& line : lines_of(out)) {
    if (!line.empty() && line[0] == '>') theirs.emplace_back();
    else if (!theirs.empty()) theirs.back() += line;
  }
  ASSERT_EQ(theirs.size(), 3u);
  // Maps a base to its index in "ACGTUX". The code has 6 × 6 × 6 entries, so a codon's index is
  // 36a + 6b + c.
  auto code = [](char b) { return static_cast<int>(std::string("ACGTUX").find(b)); };
  for (size_t f = 0; f < 3; f++) {
    std::string ours;
    // Only whole codons are read.
    for (size_t s = f; s + 3 <= dna.size(); s += 3)
      ours += MPGeneticCode[static_cast<size_t>(36 * code(dna[s]) + 6 * code(dna[s + 1]) + code(dna[s + 2]))];
    std::string want = theirs[f];
    // transeq writes stops as '*', and the code table uses 'O'.
    std::replace(want.begin(), want.end(), '*', 'O');
    // For frames 2 and 3 the leftover bases are not a whole codon, so transeq's last character is
    // dropped before comparing.
    if ((dna.size() - f) % 3 != 0) want.pop_back();
    EXPECT_EQ(ours, want) << "frame " << f + 1;
  }
}
