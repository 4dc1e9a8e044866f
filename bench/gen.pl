#!/usr/bin/perl
# Writes the benchmark inputs for N persons into a directory: the address list in the free layout
# (people.dat), the same persons tab-separated (people.tsv), the search file (search.txt) and the letter
# template (letter.txt).  The data are made from a fixed seed, so every run with the same N is identical.
#
#   perl gen.pl DIR N
use strict;
use warnings;

my ($dir, $n) = @ARGV;
die "usage: gen.pl DIR N\n" unless defined $n && $n =~ /^\d+$/ && -d $dir;

my @titles   = ('Mr.', 'Ms.', 'Mx.', 'Dr.', 'Prof.');
my @firsts   = qw(Ada Sam Tom Lena Omar Ines Yuki Petra Kofi Maya Ivan Noor Hugo Aino Ravi Zoe);
my @lasts    = qw(Byron Okafor Reyes Lindqvist Haddad Moreau Tanaka Novak Mensah Castillo Petrov Rahman
                  Fischer Virtanen Iyer Laurent);
my @streets  = ('Harbour Lane', 'Mill Street', 'Quay Road', 'Station Avenue', 'Orchard Close', 'High Street',
                'Bridge Row', 'Chapel Walk');
my @places   = ('Lighthouse Point', 'Eastwick', 'Northam', 'Upper Vale', 'Saltmarsh', 'Kingsferry');
my @towns    = ('Port Elin', 'Westbury', 'Carrow Bay', 'Ashford Cross', 'Dunmore', 'Redhaven');
my @items    = ('the brass telescope', 'the chart set', 'our autumn catalogue', 'a ship in a bottle',
                'the tide tables', 'a pair of oilskins', 'the harbour print', 'a barometer');
my @managers = ('Carol White', 'Dev Patel', 'Anna Berg', 'Luis Ortega', 'Mei Chen');
my @companies = ('Elin Traders', 'Bay Supplies Ltd', 'North Quay Works', 'Vale and Sons', 'Redhaven Marine');

# The column order of the tab-separated copy; "address" holds its lines joined by the two characters \n.
my @fields = qw(IDCode title first last company address item days manager since);

my $seed = 20260101;
sub pick {    # a fixed-seed linear congruential generator: the same list for the same N, on every machine
    my ($list) = @_;
    $seed = ($seed * 1103515245 + 12345) % 2147483648;
    return $list->[($seed >> 8) % @$list];
}

open my $dat, '>', "$dir/people.dat" or die "people.dat: $!\n";
open my $tsv, '>', "$dir/people.tsv" or die "people.tsv: $!\n";
print $dat "\\/ $n persons, free layout: named fields, one record per person, ended by ==\n";
print $tsv join("\t", @fields), "\n";

for my $i (1 .. $n) {
    my %p;
    $p{IDCode}  = sprintf 'C%07d', $i;
    $p{title}   = pick(\@titles);
    $p{first}   = pick(\@firsts);
    $p{last}    = pick(\@lasts);
    $p{company} = pick(\@companies);
    my @address = ((1 + $i % 97) . ' ' . pick(\@streets));
    push @address, pick(\@places) if $i % 3 != 0;
    push @address, pick(\@towns) . ' ' . sprintf('PE%d %dXY', 1 + $i % 9, $i % 10);
    $p{item}    = pick(\@items);
    $p{days}    = 2 + $i % 9;
    $p{manager} = $i % 4 == 0 ? '' : pick(\@managers);    # every fourth person has none: the line goes
    $p{since}   = 1990 + $i % 35;

    for my $f (@fields) {
        if ($f eq 'address') {
            print $dat "address = ", join("\\\n    ", @address), "\n";
        } elsif ($p{$f} eq '') {
            print $dat "$f =\n";
        } else {
            print $dat "$f = $p{$f}\n";
        }
    }
    print $dat "==\n";
    $p{address} = join '\n', @address;
    print $tsv join("\t", map { $p{$_} } @fields), "\n";
}
close $dat or die "people.dat: $!\n";
close $tsv or die "people.tsv: $!\n";

open my $pick, '>', "$dir/search.txt" or die "search.txt: $!\n";
print $pick ".pick. people.dat IDCode\n*\n";
close $pick or die "search.txt: $!\n";

open my $letter, '>', "$dir/letter.txt" or die "letter.txt: $!\n";
print $letter <<'END';
Brimox Mail Order
1 Dock Street, Port Elin

Our reference: <IDCode>

    <title> <first> <last>
    <company>
    <address>

Dear <title> <last>,

Thank you for your recent order of <item>.  It leaves
our warehouse this week and should reach you within
<days> working days.  Please keep this letter until
your parcel has arrived.
Your account manager, <manager?>, will call you soon.

As a customer since <since> you are entitled to our
loyalty discount on your next order.  Simply quote
the reference <IDCode> when you order by telephone
or write to us at the address above.

Should anything in your parcel be missing or damaged,
please tell us within fourteen days and we will send
a replacement at no cost to you.

We look forward to serving <company> again.

Yours sincerely,

    Brimox Mail Order
END
close $letter or die "letter.txt: $!\n";
