#include "staging/manifest.h"

void Manifest::setEntry(const std::string& path, ManifestOp kind,
                        const std::string& argument) {
  entries_[path] = ManifestEntry{kind, argument};
}
void Manifest::addMove(const std::string& path, const std::string& source) {
  setEntry(path, ManifestOp::Move, source);
}
void Manifest::addLink(const std::string& path, const std::string& target) {
  setEntry(path, ManifestOp::Link, target);
}
void Manifest::scheduleRemoval(const std::string& path) {
  setEntry(path, ManifestOp::Remove, std::string());
}
bool Manifest::isPathFree(const std::string&) { return true; }
void Manifest::dropEntry(const std::string& path) { entries_.erase(path); }

void commitManifest(Manifest&, bool) {}
void cancelManifest(Manifest& manifest) { manifest.clear(); }
