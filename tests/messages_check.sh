#!/bin/sh
# Every message a user can meet on starting, saving and quitting is in a user
# document. Each string literal of the code below (literals side by side
# joined, as the compiler joins them; #include names left out), be it the
# text of a con_printf, printf or snprintf or a line in a table of them, is
# looked for in GUIDE.md and hearthold.1, blanks and line breaks matched
# loosely and a format directive (%s, %ld, ...) standing for any short text.
# Texts of fewer than two words ("Y", "%s\n", "%d item%s") are no message.
# Fails naming each message that no document holds.
#   messages_check.sh <source folder>
set -u
src=${1:?source folder}
cd "$src" || exit 1
# file[:function]: the whole file, or that function's body only.
exec perl -CSD -e '
use strict;
use warnings;

my @sources = qw(main.cc screens/startup.cc screens/save.cc
                 screens/menu.cc:screen_quit console/terminal.cc:term_usable);

sub slurp { my ($f) = @_; open(my $h, "<", $f) or die "cannot read $f\n"; local $/; return <$h>; }

# The documents as a reader sees their words: Markdown marks and roff
# requests and escapes dropped, every run of blanks one blank.
my $guide = slurp("GUIDE.md");
$guide =~ s/[`*]//g;
my $page = slurp("hearthold.1");
$page =~ s/^\.\S+[ \t]*//mg;
$page =~ s/\\\(lq|\\\(rq/"/g;
$page =~ s/\\f[BIRP]//g;
$page =~ s/\\-/-/g;
$page =~ s/\\e/\\/g;
$page =~ s/\\&//g;
my $docs = "$guide\n$page";
$docs =~ s/\s+/ /g;

# C tokens: strings, characters, comments, names, parentheses and braces.
sub tokens {
    my ($text) = @_;
    my @t;
    while ($text =~ m{\G(?:("(?:[^"\\]|\\.)*")|(\x27(?:[^\x27\\]|\\.)*\x27)|(//[^\n]*|/\*.*?\*/)|(\s+)|([A-Za-z_]\w*)|(.))}gs) {
        if (defined $1) { push @t, ["s", $1]; }
        elsif (defined $2 || defined $3 || defined $4) { }
        elsif (defined $5) { push @t, ["n", $5]; }
        else { push @t, ["p", $6]; }
    }
    return @t;
}

# The tokens of the body of function f (its definition, not a call).
sub body {
    my ($f, $file, @t) = @_;
    for my $i (0 .. $#t - 3) {
        next unless $t[$i][1] eq $f && $t[$i + 1][1] eq "(";
        my $j = $i + 1;
        $j++ while $j <= $#t && $t[$j][1] ne ")";
        next unless $j < $#t && $t[$j + 1][1] eq "{";
        my ($depth, $k) = (0, $j + 1);
        for (; $k <= $#t; $k++) {
            $depth++ if $t[$k][1] eq "{";
            $depth-- if $t[$k][1] eq "}";
            last if $depth == 0;
        }
        return @t[$j + 1 .. $k];
    }
    die "$file has no function $f: name another in tests/messages_check.sh\n";
}

sub unquote {
    my ($s) = @_;
    $s = substr($s, 1, -1);
    my %esc = (n => "\n", r => "\r", t => "\t", "\"" => "\"", "\\" => "\\", "\x27" => "\x27");
    $s =~ s/\\(.)/exists $esc{$1} ? $esc{$1} : $1/ge;
    return $s;
}

my ($checked, $missing) = (0, 0);
my %seen;
for my $source (@sources) {
    my ($file, $function) = split /:/, $source;
    my @t = tokens(slurp($file));
    @t = body($function, $file, @t) if defined $function;
    my ($text, @texts);
    for my $i (0 .. $#t) {
        my ($kind, $v) = @{$t[$i]};
        if ($kind eq "s") {
            next if $i > 0 && $t[$i - 1][1] eq "include";
            $text = (defined $text ? $text : "") . unquote($v);
            next;
        }
        push @texts, $text if defined $text;
        $text = undef;
    }
    push @texts, $text if defined $text;
    for my $message (@texts) {
        $message =~ s/\s+/ /g;
        $message =~ s/^ | $//g;
        my $words = () = ($message =~ s/%[-+ #0-9.]*[hlzjt]*[a-zA-Z]//gr) =~ /[A-Za-z]{2,}/g;
        next if $words < 2 || $seen{$message}++;
        $checked++;
        my $pattern = join ".{1,80}?", map { quotemeta } split /%[-+ #0-9.]*[hlzjt]*[a-zA-Z]/, $message, -1;
        $pattern =~ s/\\ /\\s+/g;
        next if $docs =~ /$pattern/;
        print "FAILED: $file: neither GUIDE.md nor hearthold.1 holds \"$message\"\n";
        $missing++;
    }
}
die "no message found: the sources named in tests/messages_check.sh moved\n" if $checked == 0;
print "$checked messages, ", $checked - $missing, " of them in GUIDE.md or hearthold.1\n";
exit($missing ? 1 : 0);
'
