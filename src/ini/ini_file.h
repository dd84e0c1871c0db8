// The station's settings file (station.ini), read by rules a technician can
// keep in mind:
//
//   [records]                     a section; keys before any section, or under
//   operator=Zhang, Wei           [General], are the general ones
//   reference_name=6" gauge  ; a comment: ";" after a blank
//
// A value is the whole text after the first "=", blanks around it aside: ","
// and '"' belong to it, and so does a ";" that no blank comes before. A line
// starting with ";" or "#" is a comment. The file is UTF-8 (a byte-order mark
// is skipped). Nothing is dropped in silence: a line that is neither a
// section, a key, a comment nor blank, a value that cannot be text (a control
// character, bytes that are not UTF-8) and a key given twice are each kept as
// a problem, for the program to say.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm7rt::ini {

// At most this much of a settings file is read; a larger one is not a settings file.
inline constexpr size_t kMaxFileBytes = 1024 * 1024;

struct Entry {
    std::string section;     // "" for the general keys
    std::string key;
    std::string value;       // "" when it cannot be read
    int line = 0;            // from 1
    std::string unreadable;  // why the value cannot be taken; "" when it can
};

struct Problem {
    enum class Kind {
        NotUnderstood,    // not a section, a key, a comment or blank
        ValueUnreadable,  // the key's value cannot be text (Entry::unreadable)
        GivenAgain,       // a key given a second time in its section: the later one counts
    };
    Kind kind = Kind::NotUnderstood;
    int line = 0;
    std::string section;
    std::string key;   // ValueUnreadable, GivenAgain
    std::string why;   // ValueUnreadable
};

class Document {
public:
    static Document parse(std::string_view text);

    // The key's entry in the section ("" for the general keys), the last one
    // when it is given more than once; nullptr when there is none.
    const Entry* find(std::string_view section, std::string_view key) const;
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<Problem>& problems() const { return problems_; }

private:
    std::vector<Entry> entries_;
    std::vector<Problem> problems_;
};

struct FileRead {
    enum class Status {
        NoFile,      // no such file
        Unreadable,  // not a file, cannot be read, too large, or not UTF-8 at all (UTF-16)
        Read,
    };
    Status status = Status::NoFile;
    std::string why;  // Unreadable: what the technician can fix
    Document document;
};

// The file at path (UTF-8).
FileRead readFile(const std::string& path);

// A problem as the technician reads it, naming the file ("station.ini").
std::string describe(const Problem& p, const std::string& fileName);

}  // namespace qm7rt::ini
