/*
 * Turns the zentap-cli argument list into a CCliOptions, or into help text, or into an error
 * string. ParseCommandLine moves any options typed before the command to after it, answers
 * --version and help, and hands run to ParseProfileRun. For every other command it builds a
 * QCommandLineParser whose options AddOptions picks from the command name and from the masks of
 * KnobsOf and RunOptionsOf. A reader per command then fills the options. COptionReader shares one
 * error string among the readers, so the first check that fails leaves its reason there and ends
 * the && chain. A profile run turns its profile into arguments, drops the keys that later options
 * override, and parses the result through ParseCommandLine again.
 */
#include "cli/cli_options.h"

#include "cli/baseline_options.h"
#include "cli/run_options.h"
#include "cli/stream_options.h"
#include "engine/result_compare.h"
#include "net/own_socket.h"
#include "view/run_profile.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Program name for the usage lines, the help text and the error hints.
const QString kProgram = QStringLiteral("zentap-cli");

// One command: its name, matched exactly; a summary line for the general help; a detail appended
// to that summary in the command's own help; and an exit-status text that replaces kStatusHelp
// when it is set.
struct CSubcommand {
    const char* pszName;
    const char* pszSummary;
    const char* pszDetail = "";
    const char* pszStatus = nullptr; // its own exit statuses, when not a test's
};

// The command list in the general help follows this table's order. An argument that matches no
// name here is an unknown command. CommandFirst and ModeNamed stop at the first argument that
// matches any entry.
const CSubcommand kSubcommands[] = {
    {"tcp", "TCP file test: send a file, verify its echo, report the rates"},
    {"udp", "UDP file test: the file in datagrams of 1460 bytes, stop-and-wait"},
    {"tcp-pattern", "TCP pattern test: counting bytes sent once, every echoed chunk logged"},
    {"ping", "UDP pattern ping: one datagram a second, with loss detection"},
    {"calibrate", "measure the time-stamp counter for 5 s and store the rate",
     "\nMeasures unless a calibration is stored already (--force measures again). The rate\n"
     "goes to the same user settings as the window's, so both faces time with it.",
     "The rate goes to stdout, the progress to stderr as 'zentap-cli: <text>'.\n"
     "Exit status: 0 measured and stored, or stored already; 1 measured but the settings\n"
     "could not store it; 2 a usage error."},
    {"echo", "run the built-in echo device on its own",
     "\nWithout --tcp, --udp or --connect it offers TCP and UDP on free ports. It prints\n"
     "where it listens and runs until Ctrl+C or SIGTERM. With --connect alone it ends when\n"
     "the tester closes the link.",
     "Where it listens goes to stdout, link events to stderr as 'zentap-cli: <text>'.\n"
     "Exit status: 0 stopped by Ctrl+C or SIGTERM, or its one link ended; 2 a usage error,\n"
     "a port that cannot be opened, or a refused --connect without --retry."},
    {"demo", "run every test against the built-in echo device"},
    {"latency", "round-trip times of verified requests: percentiles, histogram, losses",
     "\nRequest i leaves at the start plus i intervals, however late the one before left.\n"
     "An echo after --wait-ms is late: its request is lost and its time in no figure.\n"
     "Reordered: received after the echo of a request sent later. Over TCP a second echo\n"
     "of a request is corrupted, as are bytes that are no request sent. The percentiles\n"
     "are of nearest rank, read as the upper bound of the histogram bucket holding that\n"
     "sample: at most 1/128 above it. A UDP port where nothing listens (ICMP port\n"
     "unreachable) or a TCP connection refused exits 2 at once; after Ctrl+C or a link\n"
     "failure the requests in flight count as lost, so sent = received + lost."},
    {"run", "run a saved test setup: a profile (JSON), with options that override it",
     "\nPROFILE.json names the test and its options by their long names:\n"
     "  {\"command\": \"tcp\", \"connect\": \"192.168.0.2:5000\", \"file\": \"fw.bin\",\n"
     "   \"rounds\": 10, \"reconnect\": true, \"min-echo-mbps\": 80}\n"
     "\"command\" is tcp, udp, tcp-pattern, ping, latency, \"sweep tcp\" or \"sweep udp\"; a\n"
     "switch takes true or false; a path (file, junit, csv, samples, baseline, metrics-file) is\n"
     "found beside the profile. Options after the profile are those of its command and win\n"
     "over the file. The profile's name (its file name without .json) names the run's metrics\n"
     "unless it sets run-name. The window's File > Save Profile writes one."},
    {"sweep", "file rounds over a list of sizes: one row of rates per size",
     "\nUsage: zentap-cli sweep tcp|udp --peer HOST:PORT (--sizes LIST | --from A --to B\n"
     "--step S | --preset boundaries) [--rounds N]. Each size runs its rounds on a payload\n"
     "generated for it; the rows go to stdout (a table, --csv or --json), the rounds' log to\n"
     "stderr."},
    {"probe", "what the device's stack is: MSS, window, SACK, round trips, UDP limits",
     "\nUsage: zentap-cli probe --peer HOST:PORT [--udp-peer HOST:PORT] [--json] [--timeout S].\n"
     "TCP: the connect time; MSS, window scale, SACK and timestamps as the kernel's TCP_INFO\n"
     "reads them; the median of 9 round trips of 1 byte; the smallest and largest window the\n"
     "device advertised while 256 KiB were echoed. UDP: the median of 5 round trips; the\n"
     "largest datagram echoed whole and equal (a search over 1 to 65507 bytes, fragments\n"
     "included); truncates_to N when a larger one came back as its first N bytes; whether\n"
     "two datagrams sent back to back came back as one (merges); the largest burst of 64-byte\n"
     "datagrams echoed without loss (doubled up to 256); whether echoes came from another\n"
     "address or port. Every finding says how it was found. A try waits eight round trips\n"
     "(50 ms to 2 s).",
     "The findings (or with --json one document) go to stdout; the steps, and messages as\n"
     "'zentap-cli: <text>', to stderr. Ctrl+C ends it with the findings so far.\n"
     "Exit status: 0 the device answered and was characterized; 2 a usage error, or nothing\n"
     "answered (a refused connection or an ICMP port unreachable ends it at once)."},
    {"compare", "two saved --json results of one command, figure by figure, beyond the noise",
     "\nUsage: zentap-cli compare BASELINE.json RESULT.json [--max-regression P%] [--json].\n"
     "tcp and udp: the round-trip, echo and send Mbps (median, and the interquartile range\n"
     "as spread), mismatches, losses, duplicates and outage seconds a round; latency: the\n"
     "round-trip percentiles and the shares lost, duplicated and corrupted. A change is\n"
     "beyond the noise when a Mann-Whitney U test (normal approximation, tie-corrected) of\n"
     "the rounds, the histograms or the requests gives p < 0.05; with fewer than 5 a side\n"
     "the noise cannot be judged and no change counts.",
     "The table (or with --json one document) goes to stdout, a refusal to stderr.\n"
     "Exit status: 0 no figure got worse by more than P% beyond the noise; 1 one did; 2 a\n"
     "usage error, a file that is no tcp, udp or latency result, or two results that cannot\n"
     "be compared (another command, payload size or peer kind)."},
};

// Shared exit-status and output text. It is printed under the general help and under each command
// whose entry has no pszStatus.
const QString kStatusHelp = QStringLiteral(
    "Exit status: 0 every round verified and every limit held; 1 a mismatch, a loss, a\n"
    "broken limit or an incomplete round; 2 a usage error, an unreachable peer, an\n"
    "unreadable file or a --junit report that cannot be written.\n"
    "The log lines go to stdout, messages to stderr as 'zentap-cli: <text>'. With --json\n"
    "the log lines go to stderr too and stdout holds one JSON document. Ctrl+C ends a run\n"
    "with the rounds reported so far; a run is verified only if everything it started was.");

// Builds the top-level help: the usage line, one padded line per table entry, the pointers to
// per-command help, then kStatusHelp.
QString GeneralHelp() {
    QString strText = QStringLiteral("Usage: %1 <command> [options]\n\n"
                                     "Zentap: sends a payload to a device's echo service, "
                                     "verifies every echoed byte and reports throughput.\n\n"
                                     "Commands:\n")
                          .arg(kProgram);
    // A negative field width left-aligns and pads: "tcp" becomes "tcp" plus nine spaces, so every
    // summary starts in the same column for names up to 12 characters.
    for (const CSubcommand& sub : kSubcommands)
        strText += QStringLiteral("  %1 %2\n")
                       .arg(QLatin1String(sub.pszName), -12)
                       .arg(QLatin1String(sub.pszSummary));
    strText += QStringLiteral("\nRun '%1 <command> --help' or '%1 help <command>' for the "
                              "options of a command; '%1 --version' for the version.\n"
                              "--verbose, anywhere on the line, logs what each layer does on "
                              "stderr\n(as QT_LOGGING_RULES=\"zentap.*.debug=true\" does).\n\n")
                   .arg(kProgram);
    return strText + kStatusHelp + QLatin1Char('\n');
}

// Linear, case-sensitive lookup. It returns a pointer into the static table, valid for the whole
// program, or nullptr for anything else, including options and the empty string.
const CSubcommand* FindSubcommand(const QString& strName) {
    for (const CSubcommand& sub : kSubcommands) {
        if (strName == QLatin1String(sub.pszName))
            return &sub;
    }
    return nullptr;
}

// Which limits and reports a test command takes; nothing for the others.
std::optional<unsigned> RunOptionsOf(const QString& strName) {
    if (strName == QLatin1String("tcp"))
        return kRateLimits | kLongRun;
    if (strName == QLatin1String("udp"))
        return kRateLimits | kLossLimit | kLongRun;
    // tcp-pattern gets an engaged 0, not nullopt. AddOptions therefore still adds its run and
    // stream options, with no limit flags, while latency, echo and the others get none.
    if (strName == QLatin1String("tcp-pattern"))
        return 0u;
    if (strName == QLatin1String("ping"))
        return kLossLimit | kRttLimit;
    return std::nullopt;
}

// Which payload and socket knobs a command takes.
unsigned KnobsOf(const QString& strName) {
    // udp takes the file-test knobs but not the TCP link knobs. ping and latency take only the
    // bind and socket knobs. Every other command, sweep and demo included, gets 0.
    const unsigned nFileTest = kPayloadKnobs | kBindKnob | kSocketKnobs | kRateKnob;
    const unsigned nTcpLink = kBindKnob | kListenBind | kSocketKnobs | kTcpKnobs;
    if (strName == QLatin1String("tcp"))
        return nFileTest | nTcpLink;
    if (strName == QLatin1String("tcp-pattern"))
        return nTcpLink;
    if (strName == QLatin1String("udp"))
        return nFileTest | kUdpKnobs;
    if (strName == QLatin1String("ping") || strName == QLatin1String("latency"))
        return kBindKnob | kSocketKnobs;
    return 0;
}

// The options of one subcommand, added to its parser.
void AddOptions(const QString& strName, QCommandLineParser& parser) {
    auto add = [&parser](const char* pszName, const char* pszHelp, const char* pszValue = nullptr) {
        AddOption(parser, pszName, pszHelp, pszValue);
    };
    // Every command gets -h/--help, and ParseCommandLine checks it before any value is read.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help.")));
    if (strName == QLatin1String("tcp") || strName == QLatin1String("tcp-pattern")) {
        add("connect", "Connects to the device's echo service.", "HOST:PORT");
        add("listen", "Listens on PORT (0: any, printed) and waits for the device to connect.",
            "PORT");
    }
    if (strName == QLatin1String("udp") || strName == QLatin1String("ping"))
        add("peer", "The device's UDP echo service.", "HOST:PORT");
    if (strName == QLatin1String("udp"))
        add("local-port", "Sends from this local UDP port (default: any).", "P");
    if (strName == QLatin1String("tcp") || strName == QLatin1String("udp")) {
        AddBaselineOptions(parser);
        add("file", "The test file, sent whole in every round.", "PATH");
        add("rounds", "Runs N rounds, one second apart (1 to 65536; default 1).", "N");
        add("infinite", "Runs rounds until interrupted (Ctrl+C).");
    }
    if (strName == QLatin1String("tcp"))
        add("reconnect", "Makes a link the device dropped again (connecting: tries after 0.1 s, "
                         "doubling to 5 s; listening: waits for the device) and goes on with the "
                         "next round; the round lost counts as failed.");
    if (strName == QLatin1String("tcp-pattern") || strName == QLatin1String("ping")) {
        add("size", "Pattern size in bytes (default 100).", "S");
        add("base", "First byte of the pattern, 0 to 255 or 0x00 to 0xFF (default 97).", "B");
    }
    if (strName == QLatin1String("ping"))
        add("count", "Ends after N result lines, a reply or a loss each (default: until Ctrl+C).",
            "N");
    if (strName == QLatin1String("echo")) {
        add("tcp", "Listens for TCP echo on PORT (0: any).", "PORT");
        add("udp", "Echoes UDP datagrams on PORT (0: any).", "PORT");
        add("connect", "Connects out to a tester that listens, and echoes on that link.",
            "HOST:PORT");
        add("bind", "Address to listen on (default 127.0.0.1).", "ADDR");
        add("retry", "With --connect: tries again every second while the tester is not "
                     "listening, and again after each link ends.");
        AddDelayFaultOptions(parser);
    }
    if (strName == QLatin1String("calibrate"))
        add("force", "Measures again over a stored calibration.");
    if (strName == QLatin1String("latency"))
        AddLatencyOptions(parser);
    // run declares only its positional argument and returns. This parser is built for run only
    // when its help is asked; otherwise ParseProfileRun takes over before any parsing.
    if (strName == QLatin1String("run")) {
        parser.addPositionalArgument(QStringLiteral("profile"),
                                     QStringLiteral("The saved test setup (JSON)."),
                                     QStringLiteral("PROFILE.json [options of its command]"));
        return;
    }
    if (strName == QLatin1String("sweep"))
        AddSweepOptions(parser);
    // probe and compare return early, so the shared tail below (knobs, run options, --json,
    // --timeout) never applies to them; compare adds its own --json.
    if (strName == QLatin1String("probe")) {
        AddProbeOptions(parser);
        return;
    }
    if (strName == QLatin1String("compare")) {
        parser.addPositionalArgument(QStringLiteral("baseline"),
                                     QStringLiteral("The result to compare with (JSON)."),
                                     QStringLiteral("BASELINE.json"));
        parser.addPositionalArgument(QStringLiteral("result"),
                                     QStringLiteral("The result to judge (JSON)."),
                                     QStringLiteral("RESULT.json"));
        add("max-regression",
            "Exits 1 when a figure got worse by more than P% beyond the "
            "noise (default 0%).",
            "P%");
        add("json", "Prints one JSON document on stdout.");
        return;
    }
    // Reached by the four test commands, latency, demo, sweep, echo and calibrate; the knob mask
    // is 0 for demo, sweep, echo and calibrate.
    AddKnobOptions(parser, KnobsOf(strName));
    // Only the four test commands have run options and so get run and stream options. The flag
    // passed to AddStreamOptions is true for tcp and udp only.
    if (const auto nRun = RunOptionsOf(strName)) {
        AddRunOptions(parser, *nRun);
        AddStreamOptions(parser,
                         strName == QLatin1String("tcp") || strName == QLatin1String("udp"));
    }
    // echo and calibrate are the only commands here that get neither --json nor --timeout.
    // latency's --timeout has its own wording: it covers the connection and owed echoes, not
    // rounds.
    if (strName != QLatin1String("echo") && strName != QLatin1String("calibrate")) {
        add("json", "Prints one JSON result on stdout; log lines go to stderr.");
        add("timeout",
            strName == QLatin1String("latency")
                ? "With --tcp: ends the run when the connection is not made in this time, or when "
                  "echoes are owed and no byte of them comes for this long (default 10; 0: never)."
                : "Ends a round whose echo makes no progress for this long, a ping with no "
                  "result or loss line for this long (at least 5 s), and a connection that is "
                  "not made in this time (default 10; 0: never).",
            "SECONDS");
    }
}

// Takes the parser's generated help, puts the command into its usage line, and appends the
// command's exit-status text.
QString SubcommandHelp(const CSubcommand& sub, const QCommandLineParser& parser) {
    QString strHelp = parser.helpText();
    // The parser names the program only; the command belongs in the usage line too.
    strHelp.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                    QStringLiteral("Usage: %1 %2").arg(kProgram, QLatin1String(sub.pszName)));
    // A command without its own status text, such as tcp, shows the shared kStatusHelp; calibrate,
    // echo, probe and compare show their own.
    const QString strStatus = sub.pszStatus != nullptr ? QLatin1String(sub.pszStatus) : kStatusHelp;
    return strHelp + QLatin1Char('\n') + strStatus + QLatin1Char('\n');
}

// What a parser refused, said so the user knows where to look.
QString OptionError(const QString& strName, const QCommandLineParser& parser) {
    // If the user gives the other transport's peer option, the message names the right one.
    // startsWith("tcp") covers both tcp and tcp-pattern.
    const QStringList unknown = parser.unknownOptionNames();
    const bool bTcp = strName.startsWith(QLatin1String("tcp"));
    const bool bUdp = strName == QLatin1String("udp") || strName == QLatin1String("ping");
    if (bTcp && unknown.contains(QLatin1String("peer")))
        return QStringLiteral("%1 uses --connect HOST:PORT (or --listen PORT); --peer is for udp "
                              "and ping")
            .arg(strName);
    if (bUdp && unknown.contains(QLatin1String("connect")))
        return QStringLiteral("%1 uses --peer HOST:PORT; --connect is for tcp and tcp-pattern")
            .arg(strName);
    // Otherwise Qt's own error text is used, with its final full stop dropped so the hint can
    // follow after a semicolon: "<error>; run 'zentap-cli udp --help' for its options".
    QString strError = parser.errorText();
    if (strError.endsWith(QLatin1Char('.')))
        strError.chop(1);
    return QStringLiteral("%1; run '%2 %3 --help' for its options")
        .arg(strError, kProgram, strName);
}

// Options typed before the command belong to it: the command goes first. Empty when no
// command follows them.
QStringList CommandFirst(const QStringList& args) {
    // Index 0 is the program, so the search starts at 1 and takes the first argument that names a
    // command. Nothing found gives an empty list, which ParseCommandLine reports as not a command.
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (FindSubcommand(args[i]) == nullptr)
            continue;
        QStringList moved = args;
        // Moving the command to index 1 keeps the other arguments in order: [prog, --json, tcp,
        // --file, f] becomes [prog, tcp, --json, --file, f].
        moved.move(i, 1);
        // run's profile stays right after it.
        if (args[i] == QLatin1String("run") && i + 1 < args.size())
            moved.move(i + 1, 2);
        return moved;
    }
    return {};
}

} // namespace

namespace {

// Reads the values of one parsed subcommand; the first bad one fails the whole line.
class COptionReader {
public:
    // Holds references to the parser and to the caller's error string, and both must outlive the
    // reader. Every failure writes its reason into that one string.
    COptionReader(const QCommandLineParser& parser, QString& strError)
        : m_parser(parser), m_strError(strError) {}

    bool Has(const char* pszName) const { return m_parser.isSet(QLatin1String(pszName)); }
    QString Value(const char* pszName) const { return m_parser.value(QLatin1String(pszName)); }

    // An absent option leaves value untouched and succeeds, so the plan's default stands. A
    // present one must parse within nMin to nMax inclusive; otherwise ParseNumber's reason is left
    // in the error and false is returned. The parsed value is converted to the field's type T only
    // after the range check.
    template <typename T> bool Number(const char* pszName, quint64 nMin, quint64 nMax, T& value) {
        if (!Has(pszName))
            return true;
        const auto n = ParseNumber(QLatin1String(pszName), Value(pszName), nMin, nMax, m_strError);
        if (n)
            value = T(*n);
        return n.has_value();
    }
    // Same contract as Number, for ports. bAllowZero admits 0, which the help uses for "any free
    // port".
    template <typename T> bool Port(const char* pszName, bool bAllowZero, T& value) {
        if (!Has(pszName))
            return true;
        const auto n = ParsePort(QLatin1String(pszName), Value(pszName), bAllowZero, m_strError);
        if (n)
            value = T(*n);
        return n.has_value();
    }
    // Unlike Number and Port, this does not check that the option is present; every caller tests
    // Has first.
    bool HostPort(const char* pszName, CHostPort& peer) {
        const auto hp = ParseHostPort(QLatin1String(pszName), Value(pszName), m_strError);
        if (hp)
            peer = *hp;
        return hp.has_value();
    }
    // Returns false so that a check can end an && chain, as "ok || rd.Fail(...)" or "return
    // rd.Fail(...)".
    bool Fail(const QString& strReason) {
        m_strError = strReason;
        return false;
    }

private:
    const QCommandLineParser& m_parser;
    QString& m_strError;
};

bool ReadTcpLink(COptionReader& rd, CRunPlan& plan) {
    // The equality catches both the case where both options are given and the case where neither
    // is, so exactly one must be present.
    if (rd.Has("connect") == rd.Has("listen"))
        return rd.Fail(QStringLiteral("give either --connect HOST:PORT or --listen PORT"));
    plan.bListen = rd.Has("listen");
    // A listening port may be 0, meaning any free port.
    return plan.bListen ? rd.Port("listen", true, plan.nListenPort)
                        : rd.HostPort("connect", plan.peer);
}

bool ReadUdpPeer(COptionReader& rd, CRunPlan& plan) {
    // udp and ping both require --peer; HostPort parses it into plan.peer.
    if (!rd.Has("peer"))
        return rd.Fail(QStringLiteral("--peer HOST:PORT is required"));
    return rd.HostPort("peer", plan.peer);
}

// Refuses a UDP peer that is this tester's own sending socket, judged from the peer, --local-port
// and the bind address. The bind address comes from plan.knobs, so ReadTestPlan calls this after
// readKnobs.
bool CheckNotOwnPort(COptionReader& rd, const CRunPlan& plan) {
    // A peer's host name is checked by the engine once its lookup has answered: none blocks here.
    if (!IsOwnSocket(QHostAddress(plan.peer.strHost), plan.peer.nPort, plan.nLocalPort,
                     plan.knobs.sockets.bindAddr))
        return true;
    return rd.Fail(QStringLiteral("--peer %1 is this tester's own socket (--local-port %2): it "
                                  "would echo to itself and verify nothing; choose another "
                                  "--local-port")
                       .arg(FormatHostPort(plan.peer))
                       .arg(plan.nLocalPort));
}

// --duration runs an endless series that stops itself; the summary and gap go with any series.
bool ReadLongRun(COptionReader& rd, CRunPlan& plan) {
    if (rd.Has("duration")) {
        if (rd.Has("rounds") || rd.Has("infinite"))
            return rd.Fail(QStringLiteral("--duration excludes --rounds and --infinite"));
        QString strError;
        // ParseDuration writes into a local string, and Fail copies it into the reader's error.
        const auto nMs = ParseDuration(QStringLiteral("duration"), rd.Value("duration"), strError);
        if (!nMs)
            return rd.Fail(strError);
        plan.nDurationMs = *nMs;
        // bInfinite keeps the rounds going and nDurationMs ends them. That is why --rounds and
        // --infinite are refused alongside --duration.
        plan.bInfinite = true;
    }
    // The gap, from 0 to 3600000 ms, and summary-every, from 1 to 0x7FFFFFFF, are read whether or
    // not --duration was given.
    return rd.Number("gap-ms", 0, 3600000, plan.nGapMs) &&
           rd.Number("summary-every", 1, 0x7FFFFFFF, plan.nSummaryEvery);
}

bool ReadFileRounds(COptionReader& rd, CRunPlan& plan) {
    // plan.knobs.payload is set by --bytes through readKnobs, so this must run after it. Exactly
    // one of a non-empty --file and --bytes is accepted.
    if (plan.knobs.payload && rd.Has("file"))
        return rd.Fail(QStringLiteral("--file and --bytes exclude each other"));
    if (!plan.knobs.payload && (!rd.Has("file") || rd.Value("file").isEmpty()))
        return rd.Fail(QStringLiteral("--file PATH is required (or --bytes N for a generated "
                                      "payload)"));
    // With a generated payload and no --file, the value is empty, so strFile stays empty.
    plan.strFile = rd.Value("file");
    if (rd.Has("rounds") && rd.Has("infinite"))
        return rd.Fail(QStringLiteral("--rounds and --infinite exclude each other"));
    // --infinite is read here, but ReadLongRun may still set it true for --duration. --rounds
    // accepts 1 to 65536 and keeps the plan's value when absent.
    plan.bInfinite = rd.Has("infinite");
    return rd.Number("rounds", 1, 65536, plan.nRounds) && ReadLongRun(rd, plan);
}

// A baseline of another payload size or peer kind would only be found out after the run.
bool CheckBaselineFitsPlan(COptionReader& rd, const CRunPlan& plan) {
    if (plan.limits.strBaseline.isEmpty())
        return true;
    // A file that cannot be read is refused by the run itself, with its own reason.
    const QFileInfo file(plan.strFile);
    // The size each round sends: --bytes when the payload is generated, else the file's size, or
    // -1 when the path names no regular file.
    const qint64 nBytes = plan.knobs.payload ? qint64(plan.knobs.payload->nBytes)
                                             : (file.isFile() ? file.size() : -1);
    // The peer kind passed is "listening" with --listen and "connecting" otherwise.
    const QString strWhy = CheckBaselineFits(plan.limits.baseline, nBytes,
                                             plan.bListen ? QStringLiteral("listening")
                                                          : QStringLiteral("connecting"));
    return strWhy.isEmpty() ||
           rd.Fail(QStringLiteral("--baseline %1: %2").arg(plan.limits.strBaseline, strWhy));
}

bool ReadPattern(COptionReader& rd, CRunPlan& plan, quint64 nMaxSize) {
    // Both options are optional: size runs from 1 to nMaxSize and base from 0 to 255, and an
    // absent one keeps the plan's value.
    return rd.Number("size", 1, nMaxSize, plan.nSize) && rd.Number("base", 0, 255, plan.byBase);
}

// Reads the options of the four test commands, in an order the checks rely on. The shared reports,
// limits, timeout and stream options come first. Then, per command, come the peer, the knobs
// (which set the bind address and any --bytes payload), and only then the checks that use them.
bool ReadTestPlan(const QString& strName, const QCommandLineParser& parser, COptionReader& rd,
                  CRunPlan& plan) {
    plan.bJson = rd.Has("json");
    plan.strJunit = rd.Value("junit");
    // --junit with an empty value is refused. When --junit is absent, strJunit stays empty and no
    // report is asked for.
    if (rd.Has("junit") && plan.strJunit.isEmpty())
        return rd.Fail(QStringLiteral("--junit: expected a file name"));
    QString strError;
    // The limit mask is the command's RunOptionsOf value: ping reads loss and round-trip limits,
    // while tcp-pattern reads with mask 0.
    if (!ReadLimitOptions(parser, RunOptionsOf(strName).value_or(0), plan.limits, strError))
        return rd.Fail(strError);
    const bool bFileTest = strName == QLatin1String("tcp") || strName == QLatin1String("udp");
    if (bFileTest && !ReadBaselineOptions(parser, strName, plan.limits, strError))
        return rd.Fail(strError);
    // Accepts 0 to 86400 s; the help calls 0 "never".
    if (!rd.Number("timeout", 0, 86400, plan.nTimeoutSec))
        return false;
    if (!ReadStreamOptions(parser, plan.stream, strError))
        return rd.Fail(strError);
    // Fills the knobs for the command's mask and turns a failure into the reader's error. Each
    // chain calls it after the peer is read, because it is given plan.peer.
    const auto readKnobs = [&] {
        return ReadKnobOptions(parser, KnobsOf(strName), plan.peer, plan.knobs, strError) ||
               rd.Fail(strError);
    };
    if (strName == QLatin1String("tcp")) {
        plan.nKind = CRunPlan::TcpFile;
        plan.bReconnect = rd.Has("reconnect");
        return ReadTcpLink(rd, plan) && readKnobs() && ReadFileRounds(rd, plan) &&
               CheckBaselineFitsPlan(rd, plan);
    }
    if (strName == QLatin1String("udp")) {
        plan.nKind = CRunPlan::UdpFile;
        // --local-port and the knobs are read before CheckNotOwnPort, which compares the peer with
        // that port and with the bound address.
        return ReadUdpPeer(rd, plan) && rd.Port("local-port", true, plan.nLocalPort) &&
               readKnobs() && CheckNotOwnPort(rd, plan) && ReadFileRounds(rd, plan) &&
               CheckBaselineFitsPlan(rd, plan);
    }
    if (strName == QLatin1String("tcp-pattern")) {
        plan.nKind = CRunPlan::TcpPattern;
        // A TCP pattern may be up to 0xFFFFFFFF bytes.
        return ReadTcpLink(rd, plan) && readKnobs() && ReadPattern(rd, plan, 0xFFFFFFFFu);
    }
    // Any name reaching this point is ping, since ParseCommandLine sends only tcp, udp,
    // tcp-pattern and ping here.
    plan.nKind = CRunPlan::Ping;
    // One datagram carries the whole pattern.
    return ReadUdpPeer(rd, plan) && ReadPattern(rd, plan, 65507) &&
           rd.Number("count", 1, 0x7FFFFFFF, plan.nPingCount) && readKnobs();
}

// compare takes exactly two positional arguments, the baseline and then the result. Without
// --max-regression the allowed worsening stays as CCompareOptions holds it. A bad value leaves
// ParseRegression's reason in strError, stores 0 and fails.
bool ReadCompare(const QCommandLineParser& parser, CCompareOptions& compare, QString& strError) {
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2) {
        strError = QStringLiteral("compare takes two results: '%1 compare BASELINE.json "
                                  "RESULT.json [--max-regression P%]'")
                       .arg(kProgram);
        return false;
    }
    compare.strBaseline = files[0];
    compare.strResult = files[1];
    compare.bJson = parser.isSet(QStringLiteral("json"));
    if (!parser.isSet(QStringLiteral("max-regression")))
        return true;
    const auto dMax = ParseRegression(parser.value(QStringLiteral("max-regression")), strError);
    compare.dMaxRegressionPct = dMax.value_or(0);
    return dMax.has_value();
}

bool ReadEcho(COptionReader& rd, CEchoOptions& echo) {
    // setAddress writes echo.bindAddr as it parses, and a value that is no IP address is refused.
    if (rd.Has("bind") && !echo.bindAddr.setAddress(rd.Value("bind")))
        return rd.Fail(
            QStringLiteral("--bind: expected an IP address, got \"%1\"").arg(rd.Value("bind")));
    echo.bRetry = rd.Has("retry");
    // --retry only makes sense with an outgoing link, so it needs --connect.
    if (echo.bRetry && !rd.Has("connect"))
        return rd.Fail(QStringLiteral("--retry goes with --connect HOST:PORT"));
    // Either port may be 0, meaning any free port; an absent one keeps its field unchanged.
    if (!rd.Port("tcp", true, echo.nTcpPort) || !rd.Port("udp", true, echo.nUdpPort))
        return false;
    if (rd.Has("connect")) {
        CHostPort peer;
        if (!rd.HostPort("connect", peer))
            return false;
        echo.connect = peer;
    }
    // With no service named, offer both on free ports.
    if (echo.nTcpPort < 0 && echo.nUdpPort < 0 && !echo.connect)
        echo.nTcpPort = echo.nUdpPort = 0;
    return true;
}

// Options given after the profile win over its keys, and over the keys they exclude.
void DropOverridden(CRunProfile& profile, const QStringList& overrides) {
    // Keys that exclude each other. Overriding one member removes every member of its group from
    // the profile. For example, --infinite after a profile that sets rounds drops rounds, infinite
    // and duration instead of passing both.
    static const QList<QStringList> kExclusive{
        {QStringLiteral("connect"), QStringLiteral("listen")},
        {QStringLiteral("rounds"), QStringLiteral("infinite"), QStringLiteral("duration")},
        {QStringLiteral("count"), QStringLiteral("duration")},
        {QStringLiteral("file"), QStringLiteral("bytes")},
        {QStringLiteral("sizes"), QStringLiteral("from"), QStringLiteral("to"),
         QStringLiteral("step"), QStringLiteral("preset")}};
    for (const QString& strArg : overrides) {
        // A value given as the next argument is not a "--" word, so it is skipped.
        if (!strArg.startsWith(QLatin1String("--")))
            continue;
        // Takes the name without dashes or value: "--rounds=5" and "--rounds" both give "rounds".
        const QString strName = strArg.mid(2).section(QLatin1Char('='), 0, 0);
        profile.Remove(strName);
        for (const QStringList& group : kExclusive) {
            if (group.contains(strName)) {
                for (const QString& strKey : group)
                    profile.Remove(strKey);
            }
        }
    }
}

} // namespace

// Declared here so that ParseProfileRun can parse the rebuilt line through the public entry point.
std::optional<CCliOptions> ParseCommandLine(const QStringList& args, QString& strError);

namespace {

// args[2] is the profile path; CommandFirst keeps it right after run when options came first. A
// missing path, or one that starts with '-', is refused before any file is read.
std::optional<CCliOptions> ParseProfileRun(const QStringList& args, QString& strError) {
    const QString strPath = args.value(2);
    if (strPath.isEmpty() || strPath.startsWith(QLatin1Char('-'))) {
        strError = QStringLiteral("run takes a profile first: '%1 run PROFILE.json [options]'")
                       .arg(kProgram);
        return std::nullopt;
    }
    std::optional<CRunProfile> profile = ReadTestProfile(strPath, strError);
    if (!profile)
        return std::nullopt;
    // Everything after the profile overrides it. DropOverridden removes those keys first, so a
    // profile value and its override never both reach the parser.
    const QStringList overrides = args.mid(3);
    DropOverridden(*profile, overrides);
    // The rebuilt line is the program, then the profile's arguments, then the overrides, parsed
    // again from the top. The command itself must come from profile->Arguments(), since nothing
    // else here adds one.
    std::optional<CCliOptions> options =
        ParseCommandLine(QStringList{args.value(0)} + profile->Arguments() + overrides, strError);
    // A fault of the file is said to be the file's.
    const bool bOverride =
        std::any_of(overrides.begin(), overrides.end(), [&strError](const QString& strArg) {
            const QString strName = strArg.mid(2).section(QLatin1Char('='), 0, 0);
            return strArg.startsWith(QLatin1String("--")) &&
                   (strError.contains(QStringLiteral("--") + strName) ||
                    strError.contains(QLatin1Char('\'') + strName + QLatin1Char('\'')));
        });
    // An error that names an override, as "--rounds" or "'rounds'", is kept as it is. Any other
    // error is put on the profile: "profile lab.json: <error>".
    if (!options && !bOverride)
        strError = QStringLiteral("profile %1: %2").arg(strPath, strError);
    // Both the test plan's and latency's metrics get the name when none is set. completeBaseName
    // turns "boards/b7.json" into "b7", and a run-name from the profile or from an override is
    // kept.
    if (!options)
        return options;
    // A lab's profile per board names the board's figures.
    for (CMetricsOptions* pMetrics :
         {&options->plan.stream.metrics, &options->latency.stream.metrics})
        if (pMetrics->strRunName.isEmpty())
            pMetrics->strRunName = QFileInfo(strPath).completeBaseName();
    return options;
}

} // namespace

// Names the mode of a command line without parsing it: the first argument that names a command,
// skipping any options before it, joined with a following tcp or udp for sweep. [prog, --json,
// sweep, udp] gives "sweep udp"; empty when no argument is a command.
QString ModeNamed(const QStringList& args) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (FindSubcommand(args[i]) == nullptr)
            continue;
        const QString strNext = args.value(i + 1);
        const bool bTransport = strNext == QLatin1String("tcp") || strNext == QLatin1String("udp");
        return args[i] == QLatin1String("sweep") && bTransport ? args[i] + ' ' + strNext : args[i];
    }
    return QString();
}

std::optional<CCliOptions> ParseCommandLine(const QStringList& givenArgs, QString& strError) {
    CCliOptions options;
    QStringList args = givenArgs;
    // --version counts only as the first argument. It answers with help text built from the
    // ZENTAP_VERSION macro and reads nothing else.
    if (args.value(1) == QLatin1String("--version")) {
        options.strHelp = QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(ZENTAP_VERSION));
        return options;
    }
    // "help tcp" is "tcp --help".
    if (args.value(1) == QLatin1String("help") && FindSubcommand(args.value(2)) != nullptr)
        args = QStringList{args[0], args[2], QStringLiteral("--help")};
    // A leading option other than --help or -h moves the command in front of it. A leading --help
    // or -h stays and gives the general help below.
    const bool bOptionFirst = args.value(1).startsWith(QLatin1Char('-')) &&
                              args.value(1) != QLatin1String("--help") &&
                              args.value(1) != QLatin1String("-h");
    if (bOptionFirst) {
        args = CommandFirst(args);
        if (args.isEmpty()) {
            strError = QStringLiteral("\"%1\" is not a command; options go after the command, as "
                                      "in '%2 tcp --connect HOST:PORT --file PATH' (run '%2 "
                                      "--help' for the commands)")
                           .arg(givenArgs.value(1), kProgram);
            return std::nullopt;
        }
    }
    const QString strName = args.value(1);
    options.strCommand = strName;
    // No command, or help, --help or -h alone, gives the general help; "help" followed by a
    // command was rewritten above.
    if (strName.isEmpty() || strName == QLatin1String("help") ||
        strName == QLatin1String("--help") || strName == QLatin1String("-h")) {
        options.strHelp = GeneralHelp();
        return options;
    }
    const CSubcommand* pSub = FindSubcommand(strName);
    if (pSub == nullptr) {
        strError = QStringLiteral("unknown command \"%1\"; run '%2 --help' for the list")
                       .arg(strName, kProgram);
        return std::nullopt;
    }
    // run goes to the profile path unless its help is asked, in which case the parser below only
    // lists the profile positional argument.
    if (strName == QLatin1String("run") && args.value(2) != QLatin1String("--help") &&
        args.value(2) != QLatin1String("-h"))
        return ParseProfileRun(args, strError);
    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(pSub->pszSummary) +
                                     QLatin1String(pSub->pszDetail));
    AddOptions(strName, parser);
    // QCommandLineParser treats the first element as the program, so the arguments after the
    // command get args[0], or kProgram, in front.
    QStringList rest = args.mid(2);
    rest.prepend(args.value(0, kProgram));
    if (!parser.parse(rest)) {
        strError = OptionError(strName, parser);
        return std::nullopt;
    }
    // Help is answered before any value is read, so a bad value given beside --help is not
    // reported.
    if (parser.isSet(QStringLiteral("help"))) {
        options.strHelp = SubcommandHelp(*pSub, parser);
        return options;
    }
    // Only sweep and compare take positional arguments at this point (run has already returned).
    // For any other command, the first stray word is refused.
    const bool bPositional =
        strName == QLatin1String("sweep") || strName == QLatin1String("compare");
    if (!parser.positionalArguments().isEmpty() && !bPositional) {
        strError =
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments()[0]);
        return std::nullopt;
    }
    // rd writes into strError directly, so any reader's failure becomes the error returned.
    COptionReader rd(parser, strError);
    bool bOk = true;
    if (strName == QLatin1String("calibrate")) {
        options.nCommand = CCliOptions::Calibrate;
        options.bForceCalibration = rd.Has("force");
    } else if (strName == QLatin1String("echo")) {
        options.nCommand = CCliOptions::Echo;
        bOk = ReadEcho(rd, options.echo) && ReadDelayFault(parser, options.echo.faults, strError);
    } else if (strName == QLatin1String("latency")) {
        options.nCommand = CCliOptions::Latency;
        // The knob options are read into a temporary CKnobs, and only its sockets are kept. The
        // peer passed is options.latency.peer, read by ReadLatencyOptions just before.
        CKnobs knobs;
        bOk = ReadLatencyOptions(parser, options.latency, strError) &&
              ReadKnobOptions(parser, KnobsOf(strName), options.latency.peer, knobs, strError);
        options.latency.sockets = knobs.sockets;
    } else if (strName == QLatin1String("sweep")) {
        options.nCommand = CCliOptions::Sweep;
        bOk = ReadSweepOptions(parser, options.sweep, strError);
    } else if (strName == QLatin1String("probe")) {
        options.nCommand = CCliOptions::Probe;
        bOk = ReadProbeOptions(parser, options.probe, strError);
    } else if (strName == QLatin1String("compare")) {
        options.nCommand = CCliOptions::Compare;
        bOk = ReadCompare(parser, options.compare, strError);
    } else if (strName == QLatin1String("demo")) {
        options.nCommand = CCliOptions::Demo;
        // demo reads --json and a timeout of 0 to 86400 s into plan.
        options.plan.bJson = rd.Has("json");
        bOk = rd.Number("timeout", 0, 86400, options.plan.nTimeoutSec);
    } else {
        options.nCommand = CCliOptions::Test;
        bOk = ReadTestPlan(strName, parser, rd, options.plan);
    }
    // A reader that returned false has already left its reason in strError.
    if (!bOk)
        return std::nullopt;
    return options;
}
