#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>
#include <memory>
#include <mutex>

#include "records/pdf_text.h"

namespace qm7rt::records {

namespace {

using Mend = bool (*)(const QByteArray*, const QSet<char32_t>*, const QList<QRawFont>*, QByteArray*, std::string*);

// Where the module may be: where it is installed, seen from the program's
// folder; beside the program (a folder copied whole); the build's own folder
// for a program run from it.
QStringList moduleFolders() {
    const QDir program(QCoreApplication::applicationDirPath());
    return {program.filePath(QStringLiteral(QM7RT_MODULE_FROM_PROGRAM)), program.path(),
            QStringLiteral(QM7RT_MODULE_BUILD_DIR)};
}

Mend loadMend(std::string* error) {
    static std::once_flag once;
    static Mend mend = nullptr;
    // Held for the rest of the program (a QLibrary going away leaves its library loaded).
    static std::unique_ptr<QLibrary> loaded;
    static std::string why;
    std::call_once(once, [] {
        QStringList tried;
        for (const QString& folder : moduleFolders()) {
            auto lib = std::make_unique<QLibrary>(QDir(folder).filePath(QStringLiteral("qm7rt_pdf_text")));
            if (lib->load()) {
                mend = reinterpret_cast<Mend>(lib->resolve("qm7rt_mend_to_unicode"));
                if (mend) {
                    loaded = std::move(lib);
                    return;
                }
                tried << lib->fileName() + ": " + lib->errorString();
                lib->unload();
            } else {
                tried << lib->errorString();
            }
        }
        why = "the certificate's text module (qm7rt_pdf_text) could not be loaded: " +
              tried.join(QStringLiteral("; ")).toStdString();
    });
    if (!mend && error) *error = why;
    return mend;
}

}  // namespace

QByteArray mendToUnicodeLoaded(const QByteArray& pdf, const QSet<char32_t>& written, const QList<QRawFont>& fonts,
                               std::string* error) {
    const Mend mend = loadMend(error);
    if (!mend) return {};
    QByteArray out;
    if (!mend(&pdf, &written, &fonts, &out, error)) return {};
    return out;
}

}  // namespace qm7rt::records
