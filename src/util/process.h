// Child processes without a shell: the program runs ffmpeg, the denoiser
// and curl this way, and the black-box tests run morvane itself.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::process {

struct Options {
  // Variables set (value) or removed (nullopt) in the child's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::string cwd;  // empty: the parent's
};

struct Finished {
  int status = -1;  // exit status; 128 + signal when killed by one
  std::string out;
  std::string err;
};

// The program named by argv[0] is looked up on the search path unless it
// contains a '/'. Waits for the child and captures both streams. An error
// text when it cannot be started.
struct RunResult {
  std::optional<Finished> finished;
  std::string error;
};
RunResult run(const std::vector<std::string>& argv, const Options& options = {});

// Starts a child that outlives the call; its streams go to /dev/null and
// it is never waited for (it is reaped by init when the parent exits).
std::string spawn_detached(const std::vector<std::string>& argv);

// This process's environment with the options' changes applied, as
// "NAME=value" texts for a child (sorted by name).
std::vector<std::string> child_environment(const Options& options);

// The texts as the null-terminated array of C strings exec takes; they
// point into `v`, which must outlive the array.
std::vector<char*> c_strings(std::vector<std::string>& v);

// The full path of a program on the search path, if there is one.
std::optional<std::string> find_on_path(const std::string& name);

}  // namespace morvane::process
