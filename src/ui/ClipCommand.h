#pragma once

class QCommandLineParser;

// `reelnook --export-clips MOVIE [--kind all|mark|death|death-f|death-e] [--before S]
// [--after S] [--exact] [--out DIR]`: one clip per matching mark of the movie's sidecar,
// written without a window (no display needed), each path printed on its own line.
namespace ClipCommand {

// Adds the command's options to the program's parser.
void addOptions(QCommandLineParser& parser);

// The parsed arguments ask for clips.
bool requested(const QCommandLineParser& parser);

// Writes the clips; the process exit code: 0 when every clip was written, 1 when the movie, its
// sidecar or the folder failed or a clip could not be written (each told on stderr), 2 for bad
// arguments, 130 when interrupted (a clip under way is removed). Needs a QCoreApplication.
int run(const QCommandLineParser& parser);

}  // namespace ClipCommand
