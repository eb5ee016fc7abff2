#!/usr/bin/perl
# comment.pl: appends a posted comment to comments.txt and thanks the sender.
use strict;
use warnings;

my $length = $ENV{CONTENT_LENGTH} // 0;
$length = 0 if $length !~ /^\d+$/ || $length > 8192;
read(STDIN, my $body, $length);
my %form;
for my $pair (split /&/, $body // '') {
  my ($key, $value) = map { s/\+/ /g; s/%([0-9A-Fa-f]{2})/chr(hex($1))/ge; $_ } split /=/, $pair, 2;
  $form{$key} = $value // '';
}
my $name = $form{name} // '';
my $text = $form{text} // '';
s/[\r\n]+/ /g for ($name, $text);
open(my $out, '>>', 'comments.txt') or die "comments.txt: $!\n";
print $out "$name: $text\n";
close($out);

sub html { my $s = shift; $s =~ s/&/&amp;/g; $s =~ s/</&lt;/g; $s =~ s/>/&gt;/g; $s =~ s/"/&quot;/g; $s }
print "Content-Type: text/html\r\n\r\n";
print "<html><body><p>Thank you, ", html($name), ".</p></body></html>\n";
