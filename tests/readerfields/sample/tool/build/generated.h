// What a build leaves in a source folder is not the folder's own source.
inline int32_t generated(MidiReader& r) { return r.readpos_; }
