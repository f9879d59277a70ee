#pragma once
// The places of a run's outputs under an output folder (-O).
#include <string>
#include <unordered_map>

namespace m8 {

class OutputPlaces {
 public:
  // Readies the folder of an output before the output is created: makes it
  // and the folders above it as needed and, the first time, removes the
  // temporary files that killed runs left there. Returns "" when the folder
  // is there, otherwise the folder and why it could not be made
  // ("png/castle: Permission denied").
  std::string prepare(const std::string& outputPath);

 private:
  std::unordered_map<std::string, std::string> folders_;  // folder -> "" or why it could not be made
};

}  // namespace m8
