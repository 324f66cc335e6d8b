/*
 * Runs JavaScript for the installer on one QJSEngine and turns script failures into Ostra::Error.
 * The constructor first publishes the global objects and then compiles the helper through which
 * script functions are called. loadScriptObject() builds its program, runs it through evaluate()
 * and reads m_threw straight afterwards. It stamps the new object with a "Uuid", the key under
 * which invokeScriptFunction() later finds the object's call stack and source file. While
 * evaluate() or invokeScriptFunction() runs script code, the engine is on a process-wide list, so
 * that C++ code called from the script can raise an error in it.
 */
#include <components/scriptengine.h>

#include <components/desktopservicesproxy.h>
#include <components/filedialogproxy.h>
#include <components/guiproxy.h>
#include <components/systeminfo.h>
#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaEnum>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtQml/QJSEngine>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <array>
#include <utility>

namespace Ostra {

namespace {

// One entry of the tables below. The name is read as Latin-1 and becomes a property name that
// scripts use.
struct NamedNumber
{
    const char *name;
    int value;
};

// Published as the global "Ostra", so a script reads Ostra.Canceled as 3. The numbers are written
// out here, while those on "installer" are read from the core's meta-object; a changed enumerator
// there does not reach this table by itself.
constexpr std::array namespaceNumbers {
    NamedNumber { "Introduction", 0x1000 },
    NamedNumber { "LicenseCheck", 0x4000 },
    NamedNumber { "TargetDirectory", 0x2000 },
    NamedNumber { "ComponentSelection", 0x3000 },
    NamedNumber { "StartMenuSelection", 0x5000 },
    NamedNumber { "ReadyForInstallation", 0x6000 },
    NamedNumber { "PerformInstallation", 0x7000 },
    NamedNumber { "InstallationFinished", 0x8000 },
    NamedNumber { "End", 0xffff },
    NamedNumber { "Success", 0 },
    NamedNumber { "Failure", 1 },
    NamedNumber { "Running", 2 },
    NamedNumber { "Canceled", 3 },
    NamedNumber { "Unfinished", 4 },
    NamedNumber { "ForceUpdate", 5 },
};

// The numbers of QWizard::WizardButton.
constexpr std::array wizardButtonNumbers {
    NamedNumber { "BackButton", 0 },
    NamedNumber { "NextButton", 1 },
    NamedNumber { "CommitButton", 2 },
    NamedNumber { "FinishButton", 3 },
    NamedNumber { "CancelButton", 4 },
    NamedNumber { "HelpButton", 5 },
    NamedNumber { "CustomButton1", 6 },
    NamedNumber { "CustomButton2", 7 },
    NamedNumber { "CustomButton3", 8 },
};

// Becomes the prototype of "QDesktopServices". The values are taken from the Qt enumerators, so
// they follow the Qt in use.
constexpr std::array locationNumbers {
    NamedNumber { "DesktopLocation", QStandardPaths::DesktopLocation },
    NamedNumber { "DocumentsLocation", QStandardPaths::DocumentsLocation },
    NamedNumber { "FontsLocation", QStandardPaths::FontsLocation },
    NamedNumber { "ApplicationsLocation", QStandardPaths::ApplicationsLocation },
    NamedNumber { "MusicLocation", QStandardPaths::MusicLocation },
    NamedNumber { "MoviesLocation", QStandardPaths::MoviesLocation },
    NamedNumber { "PicturesLocation", QStandardPaths::PicturesLocation },
    NamedNumber { "TempLocation", QStandardPaths::TempLocation },
    NamedNumber { "HomeLocation", QStandardPaths::HomeLocation },
    NamedNumber { "AppLocalDataLocation", QStandardPaths::AppLocalDataLocation },
    NamedNumber { "CacheLocation", QStandardPaths::CacheLocation },
    NamedNumber { "GenericCacheLocation", QStandardPaths::GenericCacheLocation },
    NamedNumber { "GenericDataLocation", QStandardPaths::GenericDataLocation },
    NamedNumber { "RuntimeLocation", QStandardPaths::RuntimeLocation },
    NamedNumber { "ConfigLocation", QStandardPaths::ConfigLocation },
    NamedNumber { "DownloadLocation", QStandardPaths::DownloadLocation },
    NamedNumber { "GenericConfigLocation", QStandardPaths::GenericConfigLocation },
    NamedNumber { "AppDataLocation", QStandardPaths::AppDataLocation },
    NamedNumber { "AppConfigLocation", QStandardPaths::AppConfigLocation },
    NamedNumber { "PublicShareLocation", QStandardPaths::PublicShareLocation },
    NamedNumber { "TemplatesLocation", QStandardPaths::TemplatesLocation },
};

// The result is a script array used as a plain object: the names are no indexes, so its length
// stays 0 and only access by name works, such as buttons.NextButton, which gives 1.
template<std::size_t N>
QJSValue numberArray(QJSEngine *engine, const std::array<NamedNumber, N> &numbers)
{
    QJSValue array = engine->newArray();
    for (const NamedNumber &number : numbers)
        array.setProperty(QString::fromLatin1(number.name), number.value);
    return array;
}

// "NoButton", then every standard button above 1023 under the first key of
// its value, up to RestoreDefaults; aliases and flag keys stay out.
QJSValue standardButtonArray(QJSEngine *engine)
{
    QJSValue array = engine->newArray();
    // NoButton is 0 and would fail the test in the loop, so it is added by hand.
    array.setProperty(QStringLiteral("NoButton"), int(QMessageBox::NoButton));
    const QMetaObject &metaObject = QMessageBox::staticMetaObject;
    const QMetaEnum buttons = metaObject.enumerator(metaObject.indexOfEnumerator("StandardButtons"));
    QSet<int> seen;
    for (int i = 0; i < buttons.keyCount(); ++i) {
        const int value = buttons.value(i);
        // The lowest real button, Ok, is 1024 (0x400), and the flags Default (0x100) and Escape
        // (0x200) lie below the limit. The set keeps the first key of a value, so a later alias of
        // Ok adds nothing.
        if (value > 1023 && !seen.contains(value)) {
            seen.insert(value);
            array.setProperty(QString::fromLatin1(buttons.key(i)), value);
        }
        // Tested after the insertion, so that RestoreDefaults itself still gets in.
        if (value == QMessageBox::RestoreDefaults)
            break;
    }
    return array;
}

// Reserved words and literals of ECMAScript, strict mode included.
bool isReservedWord(const QString &name)
{
    // Built on the first call and kept. The comparison is case-sensitive: "class" is reserved,
    // "Class" is not.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *word :
             { "await", "break", "case", "catch", "class", "const", "continue", "debugger",
               "default", "delete", "do", "else", "enum", "export", "extends", "false", "finally",
               "for", "function", "if", "implements", "import", "in", "instanceof", "interface",
               "let", "new", "null", "package", "private", "protected", "public", "return",
               "static", "super", "switch", "this", "throw", "true", "try", "typeof", "var",
               "void", "while", "with", "yield" }) {
            set.insert(QString::fromLatin1(word));
        }
        return set;
    }();
    return words.contains(name);
}

// Takes a whole code point, not a UTF-16 unit, so that letters outside the basic plane get their
// true category. Digits are left to isIdentifierPart().
bool isIdentifierStart(char32_t c)
{
    if (c == U'$' || c == U'_')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
        return true;
    default:
        return false;
    }
}

bool isIdentifierPart(char32_t c)
{
    // 0x200c and 0x200d are the zero-width non-joiner and joiner, which ECMAScript permits after
    // the first character only.
    if (isIdentifierStart(c) || c == 0x200c || c == 0x200d)
        return true;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

// The engines running a script, innermost last; main thread only.
QList<QJSEngine *> &runningEngines()
{
    static QList<QJSEngine *> engines;
    return engines;
}

// Keeps the engine listed as running while a script of it runs.
class RunningScope
{
public:
    explicit RunningScope(QJSEngine *engine) { runningEngines().append(engine); }
    // Removes the last entry without looking at it, which is right only while scopes end in the
    // reverse order of their creation. Keep them as local variables.
    ~RunningScope() { runningEngines().removeLast(); }
    Q_DISABLE_COPY(RunningScope)
};

} // namespace

// throwError() only marks the error in the engine; the script sees it when the C++ function it
// called returns, so a caller should return soon after a true result. When a script of one engine
// has led to a script of another, the error goes to the inner one.
bool ScriptEngine::throwInRunningScript(const QString &message)
{
    if (runningEngines().isEmpty())
        return false;
    runningEngines().constLast()->throwError(message);
    return true;
}

bool isJavaScriptIdentifier(const QString &name)
{
    // Converted to code points so that a surrogate pair is judged as one character. "a1" and "$x"
    // pass; "1a", "a-b", "class" and the empty string do not.
    const QList<uint> codePoints = name.toUcs4();
    if (codePoints.isEmpty() || !isIdentifierStart(codePoints.first()))
        return false;
    for (qsizetype i = 1; i < codePoints.size(); ++i) {
        if (!isIdentifierPart(codePoints.at(i)))
            return false;
    }
    return !isReservedWord(name);
}

// With neither a core nor a parent the object has no QObject parent, and its creator must delete
// it. The proxy and the core pointer are set in the initializer list because
// installGlobalObjects() uses both.
ScriptEngine::ScriptEngine(PackageManagerCore *core, QObject *parent)
    : QObject(parent ? parent : core)
    , m_engine(new QJSEngine)
    , m_guiProxy(new GuiProxy(this, this))
    , m_core(core)
{
    // Gives scripts qsTr() and its relatives, and the console object.
    m_engine->installExtensions(QJSEngine::TranslationExtension | QJSEngine::ConsoleExtension);
    installGlobalObjects();
    qRegisterMetaType<QWidget *>("QWidget*");
    if (m_core) {
        // Takes over a wizard that exists already; the connection below covers one that is set,
        // replaced or removed later.
        setGuiQObject(m_core->guiObject());
        connect(m_core, &PackageManagerCore::guiObjectChanged, this, &ScriptEngine::setGuiQObject);
    }

    // Calls a function and tells a thrown value apart from a returned one,
    // which a plain QJSValue::call() cannot: both come back as its result.
    m_guardedCall = m_engine->evaluate(QStringLiteral(
        "(function(f, self, args) {"
        " try { return { value: f.apply(self, args) }; }"
        " catch (e) { return { thrown: e }; } })"));
}

ScriptEngine::~ScriptEngine()
{
    // The helper is a value inside the engine. Members are destroyed only after this body, so
    // without the reset it would outlive the engine deleted on the next line.
    m_guardedCall = QJSValue();
    // The engine was created without a parent, so nothing else deletes it.
    delete m_engine;
}

// Fills the global object once, from the constructor. Objects that belong to the C++ side are
// marked with CppOwnership before they are wrapped; otherwise the script garbage collector could
// delete a wrapped object that has no parent.
void ScriptEngine::installGlobalObjects()
{
    QJSValue global = m_engine->globalObject();
    global.setProperty(QStringLiteral("QFileDialog"), m_engine->newQObject(new QFileDialogProxy(m_core)));
    // Created without a parent and with no ownership set, so the engine owns this object and frees
    // it.
    global.setProperty(QStringLiteral("systemInfo"), m_engine->newQObject(new SystemInfo));
    global.setProperty(QStringLiteral("Ostra"), numberArray(m_engine, namespaceNumbers));
    global.setProperty(QStringLiteral("buttons"), numberArray(m_engine, wizardButtonNumbers));

    MessageBoxHandler *messageBoxHandler = MessageBoxHandler::instance();
    // The handler is a shared instance that other code can still reach, so the engine must never
    // collect it.
    QJSEngine::setObjectOwnership(messageBoxHandler, QJSEngine::CppOwnership);
    QJSValue messageBox = m_engine->newQObject(messageBoxHandler);
    // With the numbers on the prototype, one global offers both the handler's methods and the
    // button values: QMessageBox.Ok is not found on the wrapper itself and is then read from here
    // as 1024.
    messageBox.setPrototype(standardButtonArray(m_engine));
    global.setProperty(QStringLiteral("QMessageBox"), messageBox);

    QJSValue desktopServices = m_engine->newQObject(new QDesktopServicesProxy(this));
    // The same arrangement as for "QMessageBox": methods on the wrapper, location numbers on its
    // prototype.
    desktopServices.setPrototype(numberArray(m_engine, locationNumbers));
    global.setProperty(QStringLiteral("QDesktopServices"), desktopServices);

    if (m_core) {
        QJSEngine::setObjectOwnership(m_core, QJSEngine::CppOwnership);
        QJSValue installer = m_engine->newQObject(m_core);
        // Scripts use the names of the core's enumerations on "installer",
        // which the engine does not publish on a wrapper by itself.
        const QMetaObject &metaObject = PackageManagerCore::staticMetaObject;
        // Both names must match enumerations registered with the core's meta-object, since they
        // are looked up by text at run time.
        for (const char *enumName : { "Status", "WizardPage" }) {
            const QMetaEnum enumeration =
                metaObject.enumerator(metaObject.indexOfEnumerator(enumName));
            for (int i = 0; i < enumeration.keyCount(); ++i)
                installer.setProperty(QString::fromLatin1(enumeration.key(i)), enumeration.value(i));
        }
        global.setProperty(QStringLiteral("installer"), installer);
    } else {
        // Keeps the name defined, so that a script that merely mentions "installer" does not fail
        // with a ReferenceError; the core's members read as undefined.
        global.setProperty(QStringLiteral("installer"), m_engine->newQObject(new QObject));
    }

    QJSEngine::setObjectOwnership(m_guiProxy, QJSEngine::CppOwnership);
    global.setProperty(QStringLiteral("gui"), m_engine->newQObject(m_guiProxy));
}

// m_threw describes the evaluation that finished last. A script can cause further evaluations
// while it runs, but the outer call sets the flag again at its end, so read it right after the
// call. For example, throw "x" returns the plain string "x", and only the filled stack trace sets
// the flag.
QJSValue ScriptEngine::evaluate(const QString &program, const QString &fileName, int lineNumber)
{
    QStringList stackTrace;
    const RunningScope running(m_engine);
    const QJSValue result = m_engine->evaluate(program, fileName, lineNumber, &stackTrace);
    // A thrown value that is no error object is told apart from a normal
    // result only by the stack trace of the throw.
    m_threw = result.isError() || !stackTrace.isEmpty();
    return result;
}

// Wraps the file in a function that is called at once, so its top-level declarations stay local
// and several scripts can use the same names without clashing.
QJSValue ScriptEngine::loadScriptObject(const QString &constructorName, const QString &fileName,
                                        const QString &injection)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(tr("Cannot open script file at %1: %2").arg(fileName, file.errorString()));
    }
    const QString text = QString::fromUtf8(file.readAll());
    // The leading line break ends a "//" comment on the file's last line, which would otherwise
    // swallow this code. typeof lets a missing constructor be tested without a ReferenceError. The
    // name enters the text unquoted, so it must already be a valid identifier.
    const QString tail = QStringLiteral(
        "\n    if (typeof %1 != \"undefined\")        return new %1;    else        throw "
        "\"Missing Component constructor. Please check your script.\";})();").arg(constructorName);
    // The opening stands on the same line as the injection and adds no line of its own, so only
    // line breaks within the injection shift the file's line numbers.
    const QString program = QLatin1String("(function() {") + injection + text + tail;

    QJSValue result = evaluate(program, fileName, 1);
    // Whatever the script throws, an error object or a plain value such as
    // the text of a missing constructor, loading failed.
    if (m_threw) {
        // An error object gets its line number appended; any other thrown value is reported as its
        // text alone, and empty text becomes "Unknown error.".
        const QString errorText = result.toString();
        QString detail;
        if (errorText.isEmpty())
            detail = tr("Unknown error.");
        else if (result.isError())
            detail = errorText + QLatin1Char(' ') + tr("on line number: ")
                + result.property(QStringLiteral("lineNumber")).toString();
        else
            detail = errorText;
        throw Error(tr("Exception while loading the component script \"%1\": %2")
                        .arg(QFileInfo(fileName).absoluteFilePath(), detail));
    }
    const QString uuid = QUuid::createUuid().toString();
    result.setProperty(QStringLiteral("Uuid"), uuid);
    m_origins.insert(uuid, { QFileInfo(fileName).absoluteFilePath(), int(injection.count(QLatin1Char('\n'))) });
    return result;
}

// Guards against re-entry, calls the function through m_guardedCall and sorts the outcome:
// undefined means that nothing was called, null that the function returned nothing, and a thrown
// or returned error becomes an Ostra::Error.
QJSValue ScriptEngine::invokeScriptFunction(const QJSValue &scriptObject,
                                            const QString &functionName,
                                            const QJSValueList &arguments)
{
    // An object that did not come from loadScriptObject() and has no "Uuid" gets the key
    // "undefined", so all such objects share one call stack.
    const QString key = scriptObject.property(QStringLiteral("Uuid")).toString();
    {
        // The reference lives only in this small block, because a later insertion into the hash
        // could invalidate it.
        const QStringList &running = m_callStack[key];
        // A prefix test on the innermost call only. While "createOperationsForArchive" runs, a
        // call of "createOperations" on the same object is skipped; the other way round, the
        // longer name is not a prefix and the call goes through.
        if (!running.isEmpty() && running.constLast().startsWith(functionName))
            return QJSValue();
    }
    m_callStack[key].append(functionName);
    // The entry goes on every way out. Nested calls may grow the table, so
    // it is looked up again instead of kept by reference.
    const auto popCall = qScopeGuard([this, &key] { m_callStack[key].removeLast(); });

    const QJSValue function = scriptObject.property(functionName);
    // The early return still passes the scope guard, so the name pushed above is removed again.
    if (!function.isCallable())
        return QJSValue();

    // The helper hands the arguments to apply(), which needs them as one script array.
    QJSValue argumentArray = m_engine->newArray(uint(arguments.size()));
    for (qsizetype i = 0; i < arguments.size(); ++i)
        argumentArray.setProperty(quint32(i), arguments.at(i));
    const RunningScope running(m_engine);
    const QJSValue outcome =
        m_guardedCall.call({ function, m_engine->globalObject(), argumentArray });

    // Asks whether the property exists instead of looking at its value, because a script may throw
    // undefined and that must count as a failure too.
    const bool threw = outcome.hasOwnProperty(QStringLiteral("thrown"));
    const QJSValue result = outcome.property(threw ? QStringLiteral("thrown") : QStringLiteral("value"));
    // An error object that the function returns without throwing is treated as a failure as well.
    if (threw || result.isError()) {
        QString text = result.toString();
        if (text.isEmpty())
            text = tr("Unknown error.");
        // The script's file and, for an error object, the line in that file.
        const ScriptOrigin origin = m_origins.value(key);
        QString where = origin.fileName.isEmpty() ? tr("the script") : QStringLiteral("\"%1\"").arg(origin.fileName);
        if (result.isError()) {
            const int line = result.property(QStringLiteral("lineNumber")).toInt() - origin.leadingLines;
            if (line > 0)
                where += QLatin1String(", ") + tr("line %1").arg(line);
        }
        throw Error(tr("Error in function %1 of %2: %3").arg(functionName, where, text));
    }
    // Turned into null so that the caller can tell it from the undefined of a call that did not
    // take place.
    if (result.isUndefined())
        return QJSValue(QJSValue::NullValue);
    return result;
}

void ScriptEngine::exposeGlobalObject(QObject *object)
{
    if (!object || object->objectName().isEmpty())
        return;
    m_engine->globalObject().setProperty(object->objectName(), wrapObject(object));
}

// There is no null test here, unlike in exposeGlobalObject(). The name is read now, so an object
// renamed since it was exposed leaves its old global behind.
void ScriptEngine::removeGlobalObject(QObject *object)
{
    m_engine->globalObject().deleteProperty(object->objectName());
}

// Walks the tree of named children recursively and copies it as it is at this moment; children
// added later get no property until the object is wrapped again.
QJSValue ScriptEngine::wrapObject(QObject *object)
{
    if (!object)
        return QJSValue(QJSValue::NullValue);
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    QJSValue value = m_engine->newQObject(object);
    // Both functions pass "this" on, so a script must call them as methods of the wrapper, and
    // they need the global "gui". They are compiled on m_engine directly, which leaves m_threw as
    // it was.
    value.setProperty(QStringLiteral("findChild"),
                      m_engine->evaluate(QStringLiteral(
                          "(function() { return gui.findChild(this, arguments[0]); })")));
    value.setProperty(QStringLiteral("findChildren"),
                      m_engine->evaluate(QStringLiteral(
                          "(function() { return gui.findChildren(this, arguments[0]); })")));
    const QObjectList children = object->children();
    for (QObject *child : children) {
        // An unnamed child ends the walk on its branch: its named descendants get no property
        // either, though findChild() can still reach them.
        if (!child->objectName().isEmpty())
            value.setProperty(child->objectName(), wrapObject(child));
    }
    return value;
}

QJSValue ScriptEngine::newArray(uint length)
{
    return m_engine->newArray(length);
}

// Since the class is tested by text, renaming it or its namespace breaks nothing at compile time;
// the test would just fail, and scripts would get the answers for "no wizard".
void ScriptEngine::setGuiQObject(QObject *guiQObject)
{
    // The wizard is known here by its class name only: it lives above this
    // layer.
    m_guiProxy->setPackageManagerGui(
        guiQObject && guiQObject->inherits("Ostra::PackageManagerGui") ? guiQObject : nullptr);
}

// Empty without a core.
QString ScriptEngine::localCachePath() const
{
    return m_core ? m_core->installerSettings().localCachePath() : QString();
}

} // namespace Ostra
