#pragma once

namespace tarnel {

class TServers;

// The download marks of every group, kept between runs in the file "downloadmarks" of the home
// folder (one "GroupID ID" line per mark), so that a message marked today is fetched by the
// next download, whichever program or run does it.
void LoadDownloadMarks(TServers& servers);
void SaveDownloadMarks(TServers& servers);

} // namespace tarnel
