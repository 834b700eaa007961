#!/bin/sh
# The documents are read whole, in a terminal: no line of README.md,
# GUIDE.md, HACKING.md, SAFETY.md or hearthold.1 is wider than 80 columns,
# and no paragraph (the text between blank lines, a list included) or table
# row holds more than 120 words (in the manual page, the text between two
# paragraph requests). Fails naming each
# line and paragraph over.
#   documents_check.sh <source folder>
set -u
src=${1:?source folder}
cd "$src" || exit 1
exec perl -CSD -e '
use strict;
use warnings;

my $failed = 0;
sub over { my ($what) = @_; print "FAILED: $what\n"; $failed = 1; }

for my $file (qw(README.md GUIDE.md HACKING.md SAFETY.md hearthold.1)) {
    open(my $h, "<", $file) or do { over("$file cannot be read"); next; };
    my @lines = <$h>;
    chomp @lines;
    my $man = $file =~ /\.1$/;
    my ($words, $start, $fence) = (0, 0, 0);
    my $end = sub {
        over("$file:$start: a paragraph of $words words (at most 120)") if $words > 120;
        ($words, $start) = (0, 0);
    };
    for my $i (0 .. $#lines) {
        my ($n, $line) = ($i + 1, $lines[$i]);
        over("$file:$n: " . length($line) . " columns (at most 80)") if length($line) > 80;
        if ($man) {
            if ($line =~ /^\.(PP|P|LP|TP|TQ|IP|SH|SS|RS|RE)\b/) { $end->(); next; }
            $line =~ s/^\.\S+\s*//;
        } else {
            if ($line =~ /^```/) { $fence = !$fence; $end->(); next; }
            next if $fence;
            if ($line =~ /^\s*$/) { $end->(); next; }
            # A list is read as one paragraph until a blank line: its items
            # stand apart only where blank lines part them. Table rows
            # (which a blank line would break) count one by one.
            $end->() if $line =~ /^\s*\|/;
        }
        $start ||= $n;
        $words += () = $line =~ /\S+/g;
    }
    $end->();
}
exit $failed;
'
