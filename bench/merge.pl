#!/usr/bin/perl
# The same mail merge done the plain way: a tab-separated list with a header line, a template with <name>
# and <name?> references, one letter per row on standard output with CR LF line ends.  A value of several
# lines (written with the two characters \n in the list) is indented on every further line to the column
# where its reference stood; a line whose <name?> has no value is left out.
#
#   perl merge.pl TEMPLATE LIST > letters
use strict;
use warnings;

my ($template, $list) = @ARGV;
die "usage: merge.pl TEMPLATE LIST\n" unless defined $list;

# The template, each line split once into text, name, optional mark, text, name, optional mark, ..., text.
open my $t, '<', $template or die "$template: $!\n";
my @lines;
while (my $line = <$t>) {
    chomp $line;
    push @lines, [ split /<([A-Za-z0-9\$_-]+?)(\??)>/, $line, -1 ];
}
close $t;

open my $in, '<', $list or die "$list: $!\n";
chomp(my $header = <$in>);
my @names = split /\t/, $header;
binmode STDOUT;

while (my $row = <$in>) {
    chomp $row;
    my %v;
    @v{@names} = split /\t/, $row, -1;

    my $letter = '';
    LINE: for my $parts (@lines) {
        my $out = $parts->[0] // '';
        for (my $i = 1; $i < @$parts; $i += 3) {
            my ($name, $optional) = @$parts[$i, $i + 1];
            my $value = $v{$name};
            if (!defined $value || $value eq '') {
                next LINE if $optional;
                $value = "<$name>";
            } elsif (index($value, '\n') >= 0) {
                (my $indent = $out) =~ tr/\x20-\x7e/ /;
                $value =~ s/\\n/\r\n$indent/g;
            }
            $out .= $value . $parts->[$i + 2];
        }
        $letter .= "$out\r\n";
    }
    print $letter;
}
close STDOUT or die "standard output: $!\n";
