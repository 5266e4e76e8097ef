#include "tool_run.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kCli = QStringLiteral(ZENTAP_CLI_PATH);

struct COption {
    QString strShort; // "h" for "-h, --help"; empty when there is none
    QString strLong;
    QString strValue; // the value's name from "<NAME>"; empty for a switch
};

// The options an option table of QCommandLineParser's help lists.
QList<COption> HelpOptions(const QString& strHelp) {
    static const QRegularExpression reOption(
        QStringLiteral("^  (?:-(\\w), )?--([a-z][a-z0-9-]*)(?: <([^>]+)>)?"),
        QRegularExpression::MultilineOption);
    QList<COption> options;
    for (auto it = reOption.globalMatch(strHelp); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        options.append({match.captured(1), match.captured(2), match.captured(3)});
    }
    return options;
}

// The commands of the general help: the indented words under "Commands:".
QStringList HelpCommands(const QString& strHelp) {
    const qsizetype nStart = strHelp.indexOf(QLatin1String("\nCommands:\n"));
    const qsizetype nEnd = strHelp.indexOf(QLatin1String("\n\n"), nStart + 1);
    static const QRegularExpression reCommand(QStringLiteral("^  ([a-z][a-z0-9-]*) "),
                                              QRegularExpression::MultilineOption);
    QStringList commands;
    for (auto it = reCommand.globalMatch(strHelp.mid(nStart, nEnd - nStart)); it.hasNext();)
        commands << it.next().captured(1);
    return commands;
}

// roff writes a hyphen that must stay one (options, commands) as "\-".
QString Roff(QString strText) {
    return strText.replace(QLatin1Char('-'), QLatin1String("\\-"));
}

// The text from a heading line to the next heading of that level or above; empty when absent.
QString ManSection(const QString& strPage, const QString& strHeading) {
    const qsizetype nStart = strPage.indexOf(QLatin1Char('\n') + strHeading + QLatin1Char('\n'));
    if (nStart < 0)
        return {};
    static const QRegularExpression reNext(QStringLiteral("\n\\.S[HS] "));
    const bool bSubsection = strHeading.startsWith(QLatin1String(".SS"));
    qsizetype nEnd = nStart + 1;
    QRegularExpressionMatch match;
    do {
        nEnd = strPage.indexOf(reNext, nEnd + 1, &match);
    } while (nEnd >= 0 && !bSubsection && match.captured().startsWith(QLatin1String("\n.SS")));
    return strPage.mid(nStart, nEnd < 0 ? -1 : nEnd - nStart);
}

// The long options a text names: "--window" in help, "\\-\\-window" in roff.
QSet<QString> NamedOptions(const QString& strText, bool bRoff) {
    static const QRegularExpression rePlain(QStringLiteral("--([a-z][a-z0-9-]*)"));
    static const QRegularExpression reRoff(
        QStringLiteral("\\\\-\\\\-([a-z][a-z0-9]*(?:\\\\-[a-z0-9]+)*)"));
    QSet<QString> names;
    for (auto it = (bRoff ? reRoff : rePlain).globalMatch(strText); it.hasNext();)
        names.insert(it.next().captured(1).replace(QLatin1String("\\-"), QLatin1String("-")));
    return names;
}

// The option entries of a manual section: each ".TP" paragraph, up to the next macro that
// ends it.
QStringList ManOptionEntries(const QString& strSection) {
    static const QRegularExpression reEnd(QStringLiteral("\n\\.(?:PP|SS|SH|RS|IP)\\b"));
    QStringList entries = strSection.split(QLatin1String("\n.TP\n")).mid(1);
    for (QString& strEntry : entries)
        if (const qsizetype nEnd = strEntry.indexOf(reEnd); nEnd >= 0)
            strEntry.truncate(nEnd);
    return entries;
}

QString ReadText(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The manual page and the bash completion say what the command line's own help says.
class CTestCliDocs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void manPageListsEveryOption_data() { CommandRows(); }
    void manPageListsEveryOption();
    void manPageListsEveryExitStatus();
    void completionOffersEveryOption_data() { CommandRows(); }
    void completionOffersEveryOption();
    void optionTextsNameOnlyTheCommandsOptions_data() { CommandRows(false); }
    void optionTextsNameOnlyTheCommandsOptions();

private:
    void CommandRows(bool bWithoutCommand = true);
    QString Help(const QString& strCommand) const;
    QStringList Complete(const QStringList& words) const;

    QStringList m_commands;
    QString m_strManPage;
};

void CTestCliDocs::initTestCase() {
    m_commands = HelpCommands(Help(QString()));
    QVERIFY(!m_commands.isEmpty());
    m_strManPage = ReadText(QStringLiteral(ZENTAP_MAN_PAGE));
    QVERIFY(!m_strManPage.isEmpty());
}

// One row for the command line without a command, one for each command its help lists.
void CTestCliDocs::CommandRows(bool bWithoutCommand) {
    QTest::addColumn<QString>("strCommand");
    if (bWithoutCommand)
        QTest::newRow("no command") << QString();
    for (const QString& strCommand : std::as_const(m_commands))
        QTest::newRow(qPrintable(strCommand)) << strCommand;
}

QString CTestCliDocs::Help(const QString& strCommand) const {
    QStringList args{QStringLiteral("--help")};
    if (!strCommand.isEmpty())
        args.prepend(strCommand);
    const CToolRun run = RunTool(kCli, args);
    return run.bFinished && run.nExitCode == 0 ? run.strOut : QString();
}

void CTestCliDocs::manPageListsEveryOption() {
    QFETCH(QString, strCommand);
    const QString strHelp = Help(strCommand);
    QVERIFY(!strHelp.isEmpty());
    const QString strHeading =
        strCommand.isEmpty() ? QStringLiteral(".SH OPTIONS")
                             : QStringLiteral(".SS \"zentap\\-cli %1\"").arg(Roff(strCommand));
    const QString strSection = ManSection(m_strManPage, strHeading);
    QVERIFY2(!strSection.isEmpty(), qPrintable(strHeading));
    for (const COption& option : HelpOptions(strHelp)) {
        // A value is named as the help names it: ".BI \-\-file " PATH"".
        QString strExpected = Roff(QStringLiteral("--") + option.strLong);
        if (!option.strValue.isEmpty())
            strExpected += QStringLiteral(" \" %1\"").arg(Roff(option.strValue));
        QVERIFY2(strSection.contains(strExpected), qPrintable(strExpected));
        if (!option.strShort.isEmpty())
            QVERIFY2(strSection.contains(Roff(QStringLiteral("-") + option.strShort)),
                     qPrintable(option.strShort));
    }
}

void CTestCliDocs::manPageListsEveryExitStatus() {
    const QString strHelp = Help(QString());
    const qsizetype nStart = strHelp.indexOf(QLatin1String("Exit status:"));
    QVERIFY(nStart >= 0);
    const QString strStatusText =
        strHelp.mid(nStart, strHelp.indexOf(QLatin1Char('.'), nStart) - nStart);
    static const QRegularExpression reStatus(QStringLiteral("(?:: |; |\\n)(\\d+) "));
    const QString strSection = ManSection(m_strManPage, QStringLiteral(".SH EXIT STATUS"));
    int nCount = 0;
    for (auto it = reStatus.globalMatch(strStatusText); it.hasNext(); ++nCount) {
        const QString strStatus = it.next().captured(1);
        QVERIFY2(strSection.contains(QStringLiteral("\n.B %1\n").arg(strStatus)),
                 qPrintable(strStatus));
    }
    QVERIFY(nCount > 0);
}

// What the completion offers for these words, the last one being completed.
QStringList CTestCliDocs::Complete(const QStringList& words) const {
    const QString strScript = QStringLiteral(
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
        "fn=$(complete -p zentap-cli | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p');"
        "\"$fn\" zentap-cli \"${COMP_WORDS[COMP_CWORD]}\"; printf '%s\\n' \"${COMPREPLY[@]}\"");
    const CToolRun run = RunTool(
        QStringLiteral("bash"), QStringList{QStringLiteral("-c"), strScript, QStringLiteral("bash"),
                                            QStringLiteral(ZENTAP_COMPLETION)} +
                                    words);
    if (!run.bFinished || run.nExitCode != 0 || !run.strErr.isEmpty())
        return {QStringLiteral("failed: ") + run.strErr};
    return run.strOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void CTestCliDocs::completionOffersEveryOption() {
    QFETCH(QString, strCommand);
    if (!HasTool(QStringLiteral("bash")))
        QSKIP("bash is missing");
    QStringList expected;
    for (const COption& option : HelpOptions(Help(strCommand)))
        expected << QStringLiteral("--") + option.strLong;
    QStringList words{QStringLiteral("zentap-cli")};
    if (strCommand.isEmpty()) {
        expected += m_commands;
        words << QString();
    } else {
        words << strCommand << QStringLiteral("--");
    }
    QVERIFY(!expected.isEmpty());
    const QStringList offered = Complete(words);
    for (const QString& strWord : std::as_const(expected))
        QVERIFY2(offered.contains(strWord), qPrintable(strWord + QStringLiteral(" not in: ") +
                                                       offered.join(QLatin1Char(' '))));
}

// An option's help line and its manual entry name only options of its own command, so a
// line shared between commands does not send the user to one this command lacks.
void CTestCliDocs::optionTextsNameOnlyTheCommandsOptions() {
    QFETCH(QString, strCommand);
    const QString strHelp = Help(strCommand);
    QSet<QString> own;
    for (const COption& option : HelpOptions(strHelp))
        own.insert(option.strLong);
    QVERIFY(!own.isEmpty());
    const qsizetype nTable = strHelp.indexOf(QLatin1String("\nOptions:\n"));
    QVERIFY(nTable >= 0);
    const QString strTable =
        strHelp.mid(nTable, strHelp.indexOf(QLatin1String("\n\n"), nTable + 1) - nTable);
    for (const QString& strName : NamedOptions(strTable, false))
        QVERIFY2(own.contains(strName), qPrintable(QStringLiteral("help names --") + strName));
    const QString strSection =
        ManSection(m_strManPage, QStringLiteral(".SS \"zentap\\-cli %1\"").arg(Roff(strCommand)));
    for (const QString& strEntry : ManOptionEntries(strSection))
        for (const QString& strName : NamedOptions(strEntry, true))
            QVERIFY2(own.contains(strName), qPrintable(QStringLiteral("manual names --") + strName +
                                                       QStringLiteral(" in:\n") + strEntry));
}

QTEST_GUILESS_MAIN(CTestCliDocs)
#include "tst_cli_docs.moc"
