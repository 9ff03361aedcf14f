#!/usr/bin/perl
# Puts the parts of a manual page that help2man made from a program's --help where manual pages
# have them. help2man files everything after the help's "Environment:" list under ENVIRONMENT, and
# keeps "Exit status:" as a subsection of whichever section it falls in. Here the paragraphs that
# follow the list of variables (text, not variables) go back to the end of DESCRIPTION, and the
# exit statuses become the EXIT STATUS section, right after OPTIONS.
#
# Usage: arrange_manual_page.pl PAGE (rewritten in place). Perl, because help2man is Perl: it is
# there wherever the pages are made.
use strict;
use warnings;

my ($path) = @ARGV or die "usage: arrange_manual_page.pl PAGE\n";
open my $in, '<', $path or die "$path: $!\n";
my $page = do { local $/; <$in> };
close $in;

# The header, then each section as [title, body].
my ($head, @parts) = split /^(?=\.SH )/m, $page;
my @sections;
for my $part (@parts) {
    $part =~ s/^\.SH (.*)\n// or die "$path: a section without a heading\n";
    (my $title = $1) =~ s/^"(.*)"$/$1/;
    push @sections, [$title, $part];
}
my %at = map { $sections[$_][0] => $_ } 0 .. $#sections;

my $statuses = '';
for my $section (@sections) {
    # The subsection ends at the next heading, or at a comment line, which is how an include file
    # appending to the same section marks where its own text starts.
    if ($section->[1] =~ s/^\.SS "Exit status:"\n(.*?)(?=^\.S[SH] |^\.\\"|\z)//ms) {
        $statuses = $1;
    }
}

if (exists $at{ENVIRONMENT} && exists $at{DESCRIPTION}) {
    my $moved = '';
    $sections[$at{ENVIRONMENT}][1] =~
        s/^(\.PP\n(?:(?!\.(?:PP|TP|SS|SH)\b).*\n)*)/$moved .= $1; ''/gme;
    $sections[$at{DESCRIPTION}][1] .= $moved;
}

if ($statuses ne '') {
    my $after = $at{OPTIONS} // $at{DESCRIPTION} // die "$path: no OPTIONS or DESCRIPTION\n";
    splice @sections, $after + 1, 0, ['EXIT STATUS', $statuses];
}

open my $out, '>', $path or die "$path: $!\n";
print $out $head;
for my $section (@sections) {
    my $title = $section->[0] =~ /\W/ ? "\"$section->[0]\"" : $section->[0];
    print $out ".SH $title\n$section->[1]";
}
close $out or die "$path: $!\n";
