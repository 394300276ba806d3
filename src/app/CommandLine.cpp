/*
 * Declares the program's options, turns the arguments into one request and words the answers to
 * it. read() parses through readOptionsOnly and has to run first: minimized() asks the parser it
 * filled, and the bad-usage answer prints the error it kept. Everything works on plain strings and
 * streams without an application object. Toolkit options are declared only so that the parser
 * accepts them; their values are not used here.
 */
#include "app/CommandLine.h"

#include "ProgramInfo.h"
#include "app/CommandLineParts.h"

namespace {

// Options that Qt itself reads from the command line when the application object is made.
// They are known here so that they keep working, and are left out of the help.
constexpr const char *ToolkitOptionsWithValue[] = {"platform",
                                                   "platformpluginpath",
                                                   "platformtheme",
                                                   "plugin",
                                                   "qwindowgeometry",
                                                   "geometry",
                                                   "qwindowicon",
                                                   "icon",
                                                   "qwindowtitle",
                                                   "title",
                                                   "session",
                                                   "display",
                                                   "name",
                                                   "visual",
                                                   "style",
                                                   "stylesheet",
                                                   "qmljsdebugger"};
constexpr const char *ToolkitFlags[] = {"reverse", "testability", "nograb", "dograb",
                                        "widgetcount"};

// A non-empty value name makes the parser take the next word as the option's value. Without it,
// the "xcb" of "-platform xcb" would be left as a positional argument, and readOptionsOnly refuses
// those.
QCommandLineOption toolkitOption(const char *name, bool takesValue)
{
    QCommandLineOption option(QString::fromLatin1(name), QString(),
                              takesValue ? QStringLiteral("value") : QString());
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// Converts to the terminal's encoding and flushes, so the text is out before the caller goes on to
// exit. fputs takes the text literally, so a percent sign in it does no harm.
void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

CommandLine::CommandLine()
    : m_help({QStringLiteral("h"), QStringLiteral("help")},
             QStringLiteral("Show this help and exit.")),
      m_version({QStringLiteral("v"), QStringLiteral("version")},
                QStringLiteral("Show the version and exit.")),
      m_minimized(MinimizedOptionName, QStringLiteral("Start minimised, out of the way."))
{
    // Qt's own options are written with one dash ("-platform xcb"), so every word is an option
    // name, never a bundle of one-letter options.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The same three options are listed again in helpText(), so a new one has to be added in both
    // places to be accepted and shown.
    m_parser.addOptions({m_help, m_version, m_minimized});
    for (const char *name : ToolkitOptionsWithValue)
        m_parser.addOption(toolkitOption(name, true));
    for (const char *name : ToolkitFlags)
        m_parser.addOption(toolkitOption(name, false));
}

// Keeps argv[0] as the first element, because QCommandLineParser::parse skips the first entry as
// the program name.
QStringList CommandLine::arguments(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list += QString::fromLocal8Bit(argv[i]);
    return list;
}

// The order of the checks decides between options given together: an error wins over help, and
// help over version. "--help --version" gives ShowHelp, while "--help extra" gives BadUsage
// because of the stray word.
CommandLine::Request CommandLine::read(const QStringList &arguments)
{
    m_error = readOptionsOnly(m_parser, arguments);
    if (!m_error.isEmpty())
        return Request::BadUsage;
    if (m_parser.isSet(m_help))
        return Request::ShowHelp;
    if (m_parser.isSet(m_version))
        return Request::ShowVersion;
    return Request::Start;
}

// Means something only after read(), since the parser has nothing set before it has parsed.
bool CommandLine::minimized() const
{
    return m_parser.isSet(m_minimized);
}

// Written here rather than by QCommandLineParser::helpText(), which can only name the program
// once an application object exists, and that would need a display.
QString CommandLine::helpText() const
{
    QString text = QStringLiteral("Usage: %1 [options]\n"
                                  "Watches and controls virtual private servers through their "
                                  "QuelvoVM control panel.\n\nOptions:\n")
                       .arg(ExecutableName);
    // Each arg() applies to its own literal, so the option lines between them are not searched for
    // place markers. One arg() call fills both %1 markers of the last part.
    return text + optionsHelp({m_help, m_version, m_minimized})
           + QStringLiteral("\nWithout a window:\n"
                            "  %1 --headless       poll the watched servers, no display needed\n"
                            "  %1 servers COMMAND  list, add, remove, import or export servers\n"
                            "Each has its own --help.\n")
                 .arg(ExecutableName);
}

QString CommandLine::versionText() const
{
    return ProgramName + u' ' + ProgramVersion + u'\n';
}

QString CommandLine::errorText() const
{
    return m_error;
}

// Help and version were asked for, so they go to `out` with exit code 0; a wrong option goes to
// `err` with BadUsageExitCode.
int CommandLine::printAnswer(Request request, FILE *out, FILE *err) const
{
    switch (request) {
    case Request::ShowHelp:
        print(out, helpText());
        return 0;
    case Request::ShowVersion:
        print(out, versionText());
        return 0;
    case Request::BadUsage:
        // Both values go in with one arg() call, which replaces them in a single pass. A "%1"
        // typed by the user and repeated in m_error therefore stays as it is.
        print(err, QStringLiteral("%1: %2\nTry '%1 --help' for the options.\n")
                       .arg(ExecutableName, m_error));
        return BadUsageExitCode;
    case Request::Start:
        break;
    }
    return 0;
}
