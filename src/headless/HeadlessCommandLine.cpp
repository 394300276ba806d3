/*
 * Reads the arguments of a headless run and composes its help text. Options go through
 * addOption(), which gives them to the parser and to a list kept for the help, so both know the
 * same ones. They must be added before read(), which parses at once.
 */
#include "headless/HeadlessCommandLine.h"

#include "ProgramInfo.h"
#include "app/CommandLineParts.h"

HeadlessCommandLine::HeadlessCommandLine()
    : m_headless(QStringLiteral("headless"),
                 QStringLiteral("Run without a window: poll every watched server and record its "
                                "history.")),
      m_help({QStringLiteral("h"), QStringLiteral("help")},
             QStringLiteral("Show this help and exit."))
{
    // As the desktop program's: "-headless" is the long option, not a bundle of letters.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // read() never asks for this option, but the parser would report it as unknown if it were not
    // added.
    addOption(m_headless);
    addOption(m_help);
}

void HeadlessCommandLine::addOption(const QCommandLineOption &option)
{
    m_parser.addOption(option);
    m_options.append(option);
}

HeadlessCommandLine::Request HeadlessCommandLine::read(const QStringList &arguments)
{
    m_error = readOptionsOnly(m_parser, arguments);
    // Tested before help: --help beside a wrong option is BadUsage.
    if (!m_error.isEmpty())
        return Request::BadUsage;
    if (m_parser.isSet(m_help))
        return Request::ShowHelp;
    return Request::Run;
}

QString HeadlessCommandLine::helpText() const
{
    QString text =
        QStringLiteral("Usage: %1 --headless [options]\n"
                       "Runs without a window, display or session bus: polls every server of "
                       "the server list whose monitoring is enabled, at its own interval, records "
                       "the history, and writes one line per change of a server's state to "
                       "standard error. SIGTERM or SIGINT ends it.\n\nOptions:\n")
            .arg(ExecutableName);
    // Joined on after arg(), so a "%1" in an option's description stays as it is.
    return text + optionsHelp(m_options);
}
