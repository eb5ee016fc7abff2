#!/usr/bin/perl
# counter.pl: counts the requests for this script in counter.dat beside it.
use strict;
use warnings;
use Fcntl qw(:flock);

my $file = 'counter.dat';
open(my $fh, '+>>', $file) or die "counter.dat: $!\n";
flock($fh, LOCK_EX) or die "lock: $!\n";
seek($fh, 0, 0);
my $count = <$fh> // 0;
$count = ($count =~ /^(\d+)/) ? $1 + 1 : 1;
truncate($fh, 0);
print $fh "$count\n";
close($fh);

print "Content-Type: text/html\r\n\r\n";
print "<html><body><p>This page has been requested $count times.</p></body></html>\n";
