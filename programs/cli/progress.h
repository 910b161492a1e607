// Progress of a long command on standard error. In a terminal one line, rewritten in place
// ("render: 42%"), finished with a newline when the work ends; in a log (standard error not
// a terminal) a line at every tenth: "render: 10%", "render: 20%", ... "render: 100%".
#pragma once

#include <string>

namespace cli {

class Progress {
public:
    explicit Progress(std::string what);
    ~Progress();  // finishes the terminal's line, if one was begun
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whole percent (0..100, clamped); a value below the last shown is ignored.
    void operator()(int percent);

private:
    std::string what_;
    bool terminal_;
    int shown_ = -1;  // the last percent shown (terminal) or the last tenth logged
};

}  // namespace cli
