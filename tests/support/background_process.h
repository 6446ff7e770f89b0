#pragma once

#include <string>
#include <vector>

namespace korvane::test {

/// A child process that runs beside the test and is killed when the object goes.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string>& argv);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

private:
    int pid_ = -1;
};

} // namespace korvane::test
